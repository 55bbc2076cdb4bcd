// CatalogueClient: the base of a module client whose calls are made from the
// module's message catalogue (messaging/message_catalogue.h). It adds to
// ModuleProxy the three shapes of a catalogue call (send, ask, tell), each
// taking its ClientPath (message_catalogue.h): the direct call on this host, or
// the message with its wait.
//
// The direct call is not taken for another host that named no provider.
// A request call answers the server's status, or the kernel result of a failed
// exchange (10000 no server, 10002 no reply in time, -1 the firmware stops,
// ...). On status 0 the outputs take the reply's results; on any other each
// output gets its kind's failure value (field_kinds.h: 0 or empty, FailsAs's
// value, or what the caller had for KeptOnFailure), on either path: a server
// called directly fills a KeptOnFailure output through a stand-in that the
// caller's variable takes only on success. A reply without a Status
// can fail only in the exchange. A one-way call answers nothing: a message that
// cannot be delivered is lost.
//
// A client call of a row, with its outputs gathered by std::tie:
//     int32_t XXClient::GetName(const int16_t& Index, CellString& Name) {
//         return Ask<XXGetNameRequest, ClientPath::kLocal>(TheXXServer(), &XXServer::GetName,
//                                                          std::tie(Name), Index);
//     }
// run is a member of the server that takes the parameters and then the
// outputs, or any callable (Server&, parameters..., outputs...) answering a
// status.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "control/runtime/directory/module_proxy.h"
#include "control/runtime/messaging/message_catalogue.h"

namespace qp {

class CatalogueClient : public ModuleProxy {
protected:
    using ModuleProxy::ModuleProxy;

    // Sends the request with the parameters and waits for its reply as the path
    // says: 0 with the reply, or the kernel result.
    template <typename Request, ClientPath Path = ClientPath::kMessage, typename... Parameters>
    [[nodiscard]] int32_t Send(CountedPtr<typename Request::Reply>& reply, const Parameters&... parameters) {
        return Call(NewMessage<Request>(parameters...), reply, ClientWaitMs(Path));
    }

    // A request as its row says: run on server, when the path is kLocal and
    // server is on this host (and not null), or the message; then the outputs
    // from the reply or their failure values.
    template <typename Request, ClientPath Path, typename Server, typename Run, typename... Outputs,
              typename... Parameters>
    [[nodiscard]] int32_t Ask(Server* server, Run run, std::tuple<Outputs&...> outputs,
                              const Parameters&... parameters) {
        if constexpr (Path == ClientPath::kLocal) {
            if (server != nullptr && ServedHere()) {
                return RunHere<typename Request::Reply::Kinds>(*server, run, outputs,
                                                               std::index_sequence_for<Outputs...>{}, parameters...);
            }
        }
        return AskByMessage<Request, Path>(outputs, parameters...);
    }

    // A request that always travels as its message (a module with no server
    // in this program, or a row that must queue behind earlier messages).
    template <typename Request, ClientPath Path = ClientPath::kMessage, typename... Outputs, typename... Parameters>
    [[nodiscard]] int32_t AskByMessage(std::tuple<Outputs&...> outputs, const Parameters&... parameters) {
        using Reply = typename Request::Reply;
        CountedPtr<Reply> reply;
        int32_t status = Send<Request, Path>(reply, parameters...);
        if constexpr (ReplyWithStatus<Reply>) {
            if (status == 0) {
                status = static_cast<int32_t>(reply->Status);
            }
        }
        if (status == 0) {
            TakeFields<typename Reply::Kinds>(outputs, reply->Tie(), std::index_sequence_for<Outputs...>{});
        } else {
            EmptyFields<typename Reply::Kinds>(outputs, std::index_sequence_for<Outputs...>{});
        }
        return status;
    }

    // A one-way message as its row says: run on server when the path is kLocal
    // and server is on this host, or the message.
    template <typename OneWay, ClientPath Path, typename Server, typename Run, typename... Parameters>
    void Tell(Server* server, Run run, const Parameters&... parameters) {
        if constexpr (Path == ClientPath::kLocal) {
            if (server != nullptr && ServedHere()) {
                (void)RunOn(*server, run, parameters...);
                return;
            }
        }
        TellByMessage<OneWay>(parameters...);
    }

    // A one-way message posted to the module's mailbox; its loss goes unseen.
    template <typename OneWay, typename... Parameters>
    void TellByMessage(const Parameters&... parameters) {
        (void)Post(NewMessage<OneWay>(parameters...));
    }

private:
    // An output as a server called directly fills it: the caller's variable,
    // or for a KeptOnFailure kind a stand-in that the variable takes over
    // only when the call succeeds.
    template <typename Kind, typename T>
    struct Filled {
        explicit Filled(T& output) : output(output) {}
        T& Target() { return output; }
        void Commit() {}
        T& output;
    };
    template <typename Kind, typename T>
    struct Filled<KeptOnFailure<Kind>, T> {
        explicit Filled(T& output) : output(output) {}
        T& Target() { return copy; }
        void Commit() { Kind::Take(output, copy); }
        T& output;
        T copy{};
    };

    template <typename Kinds, typename Server, typename Run, typename... Outputs, size_t... I, typename... Parameters>
    static int32_t RunHere(Server& server, Run run, std::tuple<Outputs&...>& outputs, std::index_sequence<I...>,
                           const Parameters&... parameters) {
        std::tuple<Filled<std::tuple_element_t<I, Kinds>, Outputs>...> filled{std::get<I>(outputs)...};
        const auto status = static_cast<int32_t>(RunOn(server, run, parameters..., std::get<I>(filled).Target()...));
        if (status == 0) {
            (std::get<I>(filled).Commit(), ...);
        } else {
            EmptyFields<Kinds>(outputs, std::index_sequence<I...>{});
        }
        return status;
    }

    // A proxy meant for another host whose directory could not be asked ends
    // with no provider, which counts as local: its calls must fail as its
    // messages do rather than reach this host's server.
    [[nodiscard]] bool ServedHere() const {
        return IsLocal() && (HostAddressIsLocal(Target().host) || !(Destination() == kNullMessageAddress));
    }

    template <typename Server, typename Run, typename... Args>
    static auto RunOn(Server& server, Run run, Args&... args) {
        if constexpr (std::is_member_function_pointer_v<Run>) {
            return InvokeServer(server, run, args...);
        } else {
            return run(server, args...);
        }
    }
};

}  // namespace qp
