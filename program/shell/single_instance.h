// One running program per user. The first start holds a lock file in the
// user's runtime folder and listens on a local socket beside it; a later start
// finds the lock held, hands its command line over the socket and ends. The
// folder is the user's own (mode 0700, owned by the user, not a link), so no
// other user can reach the socket or plant one in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLocalServer;

namespace ktv {

// The folder for the lock and the socket: "$XDG_RUNTIME_DIR/ktv6" when the
// runtime folder is set, else "/tmp/ktv6-<uid>"; made when missing. Empty when
// it cannot be made or is not safely the user's own.
[[nodiscard]] std::string InstanceFolder();

// The hand-over frame: the length of the text as 4 bytes, least significant
// first, then the text in UTF-8. The running instance answers one byte once it
// has taken the text, before it handles it.
inline constexpr uint32_t kMaxHandOverBytes = 64 * 1024;
[[nodiscard]] std::string EncodeHandOver(std::string_view commandLine);

// Reads one frame from bytes that arrive in pieces.
class HandOverDecoder {
public:
    enum class State { NeedMore, Done, Bad };
    // Takes more bytes; once Done or Bad, further bytes are ignored.
    State Feed(const char* data, size_t size);
    [[nodiscard]] State state() const { return state_; }
    // The text, up to its first zero byte; valid once Done.
    [[nodiscard]] const std::string& Text() const { return text_; }

private:
    State state_ = State::NeedMore;
    std::string header_;
    uint32_t length_ = 0;
    std::string text_;
};

class SingleInstance {
public:
    explicit SingleInstance(std::string folder = InstanceFolder());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the per-user lock; true when no other instance held it. Without a
    // usable folder there is no lock to take, and every start is a first one.
    [[nodiscard]] bool CreateAppMutex();
    // Listens for handed-over command lines (a first instance, once its main
    // window can take them); false when the socket cannot be made. The
    // handler runs from the event loop after the second start was answered,
    // never inside the socket's own callbacks.
    bool Listen(std::function<void(const std::string&)> handler);
    // Stops listening and lets the lock go.
    void Close();

    // Hands the command line to the running instance and waits at most
    // `timeout_ms` for it to be taken; false when no instance listens.
    [[nodiscard]] bool SendCommandLine(std::string_view commandLine, int timeout_ms = 5000) const;

private:
    [[nodiscard]] std::string SocketPath() const { return folder_ + "/instance.socket"; }

    std::string folder_;
    int lock_fd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace ktv
