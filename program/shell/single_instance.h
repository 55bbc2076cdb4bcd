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
#include <vector>

class QLocalServer;

namespace ktv {

// The folder for the lock and the socket: "$XDG_RUNTIME_DIR/ktv6" when the
// runtime folder is set, else "/tmp/ktv6-<uid>"; made when missing. Empty when
// it cannot be made or is not safely the user's own.
[[nodiscard]] std::string InstanceFolder();

// The hand-over frame: the length of the text as 4 bytes, least significant
// first, then the text: the start's arguments in UTF-8, each followed by a
// zero byte (an argument never holds one). The running instance answers one
// byte once it has taken the text, before it handles it. Arguments longer
// than the most a frame holds are not handed over at all (FitsHandOver).
inline constexpr uint32_t kMaxHandOverBytes = 4 * 1024 * 1024;
[[nodiscard]] bool FitsHandOver(const std::vector<std::string>& arguments);
// The frame of arguments that fit.
[[nodiscard]] std::string EncodeHandOver(const std::vector<std::string>& arguments);

// Reads one frame from bytes that arrive in pieces.
class HandOverDecoder {
public:
    enum class State { NeedMore, Done, Bad };
    // Takes more bytes; once Done or Bad, further bytes are ignored.
    State Feed(const char* data, size_t size);
    [[nodiscard]] State state() const { return state_; }
    // The text; valid once Done.
    [[nodiscard]] const std::string& Text() const { return text_; }
    // The arguments of the text: its parts between zero bytes, a last part
    // without its zero byte among them.
    [[nodiscard]] std::vector<std::string> Arguments() const;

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
    // Listens for the arguments that later starts hand over (a first
    // instance, once its main window can take them); false when the socket
    // cannot be made. The handler runs from the event loop after the second
    // start was answered, never inside the socket's own callbacks.
    bool Listen(std::function<void(const std::vector<std::string>&)> handler);
    // Stops listening and lets the lock go.
    void Close();

    // Hands the arguments (which fit a frame) to the running instance and
    // waits at most `timeout_ms` for them to be taken; false when no instance
    // listens.
    [[nodiscard]] bool SendCommandLine(const std::vector<std::string>& arguments, int timeout_ms = 5000) const;

private:
    [[nodiscard]] std::string SocketPath() const { return folder_ + "/instance.socket"; }

    std::string folder_;
    int lock_fd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace ktv
