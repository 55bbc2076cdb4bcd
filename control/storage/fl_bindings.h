// What the catalogue's serving, call and client columns mean for each message
// class: FLBinding<class> tells who serves it, how the file manager executes it
// and how FLClient sends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "control/storage/file_manager.h"
#include "control/storage/fl_catalogue.h"

namespace qp {

enum class FLServing { kNone, kFlash, kProgrammer, kWriteFlow };

// Calls an FLManager operation with the message's fields and then the reply's
// result fields, in table order; an operation without a status answers 0.
template <auto Operation>
struct FLCall {
    template <typename... Args>
    static uint32_t Run(FLManager& manager, Args&&... args) {
        return InvokeServer(manager, Operation, std::forward<Args>(args)...);
    }
    template <typename Message, typename... Reply>
    static uint32_t Execute(FLManager& manager, Message& message, Reply&... reply) {
        return ApplyFields([&](auto&... fields) { return Run(manager, fields...); }, message, reply...);
    }
};

// Messages that the file manager only sends.
struct FLNoCall {};

// Creates the file through an output stream kept under the writer's address.
struct FLOpenForWriteCall {
    static uint32_t Execute(FLManager& manager, FLOpenFileForWriteRequest& request, FLOpenFileForWriteReply& reply) {
        return manager.OpenFileForWriteStream(
            static_cast<int16_t>(request.DeviceNumber), request.FileName, request.ModifiedDate, request.Attributes,
            static_cast<uint16_t>(request.Type), request.FileSize, request.reply, reply.FileHandle);
    }
};

// The reply names the file it closed.
struct FLCloseFileCall {
    static uint32_t Execute(FLManager& manager, FLCloseFileRequest& request, FLCloseFileReply& reply) {
        reply.FileHandle = request.FileHandle;
        return manager.CloseFile(request.FileHandle);
    }
};

template <typename Message>
struct FLBinding;

#define QP_FL_BIND(message_class, serving, call, client)          \
    template <>                                                   \
    struct FLBinding<message_class> {                             \
        static constexpr FLServing kServing = FLServing::serving; \
        using Call = call;                                        \
        static constexpr ClientPath kClient = ClientPath::client; \
    };
#define QP_FL_BIND_ONE_WAY(id, name, serving, call, client, fields) QP_FL_BIND(FL##name##Message, serving, call, client)
#define QP_FL_BIND_REPLY(id, name, fields)
#define QP_FL_BIND_REQUEST(id, name, serving, call, client, fields) QP_FL_BIND(FL##name##Request, serving, call, client)

QP_FL_ONE_WAY(QP_FL_BIND_ONE_WAY, QP_FL_BIND_REPLY)
QP_FL_REQUESTS(QP_FL_BIND_REQUEST)

#undef QP_FL_BIND
#undef QP_FL_BIND_ONE_WAY
#undef QP_FL_BIND_REPLY
#undef QP_FL_BIND_REQUEST

// Executes a message on the file manager as its table row says; a request is
// answered at its reply address.
template <typename Served>
void FLExecuteAndAnswer(FLManager& manager, Served& message) {
    using Call = typename FLBinding<Served>::Call;
    if constexpr (Served::kId >= kFirstRequestId) {
        AnswerRequest(message, [&](typename Served::Reply& reply) { return Call::Execute(manager, message, reply); });
    } else {
        (void)Call::Execute(manager, message);
    }
}

}  // namespace qp
