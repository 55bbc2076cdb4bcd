// TCP sockets over IPv4: listen, accept, connect, TCP_NODELAY, send, receive,
// shutdown and close. Every call that can block waits in poll() beside a wake-up
// descriptor of its socket, so that another thread can end it: Close (and
// Shutdown) end the blocked calls of one socket, CancelBlockingCalls those of
// every socket of the process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// IPv4 addresses as the firmware keeps them: in network byte order, the first
// octet in the lowest byte.
inline constexpr uint32_t kAnyAddress = 0;
inline constexpr uint32_t kLoopbackAddress = 0x0100007F;
// No limit for a call's wait.
inline constexpr uint32_t kNoTimeout = 0xFFFFFFFF;

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // A new TCP socket; false when the system refuses one.
    [[nodiscard]] bool Create();
    // To an address and port (0: any port). The port can be bound again as soon as an earlier listener on it is closed.
    [[nodiscard]] bool Bind(uint32_t address, uint16_t port);
    [[nodiscard]] bool Listen(int backlog);
    // Waits for a connection, up to the time given (0: takes one only if it
    // is there already), and gives it to `connection`, which must not be
    // open. False on an error, when the time passes (ETIMEDOUT) or when the
    // wait is ended.
    [[nodiscard]] bool Accept(TcpSocket& connection, uint32_t timeout_ms = kNoTimeout);
    // On a listener: waits until a connection can be accepted or one of
    // `connections` has bytes, or its end, to read, or the time passes. True
    // then, with `readable[i]` set when connections[i] has; false on an error
    // or when the wait is ended (by this socket's Close, or
    // CancelBlockingCalls). The connections are only looked at: the caller
    // keeps them open meanwhile and reads them itself.
    [[nodiscard]] bool WaitForConnectionOrBytes(const std::vector<TcpSocket*>& connections,
                                                std::vector<uint8_t>& readable, uint32_t timeout_ms);
    // As above, and besides until one of `connecting` (begun with
    // BeginConnect) is connected or has failed: `readable` holds the
    // connections, then the connecting sockets. While `accepting` is false
    // the listener's own connections are not waited for.
    [[nodiscard]] bool WaitForConnectionOrBytes(const std::vector<TcpSocket*>& connections,
                                                const std::vector<TcpSocket*>& connecting, bool accepting,
                                                std::vector<uint8_t>& readable, uint32_t timeout_ms);
    [[nodiscard]] bool Connect(uint32_t address, uint16_t port, uint32_t timeout_ms = kNoTimeout);
    // A connect that waits for nothing: false when it failed at once. Its
    // outcome is read with Connected once the socket is ready to write
    // (WaitForConnectionOrBytes).
    [[nodiscard]] bool BeginConnect(uint32_t address, uint16_t port);
    // Whether the connect begun has succeeded; false, with its error, when it
    // failed or is still under way (EINPROGRESS).
    [[nodiscard]] bool Connected();
    // The peer has ended its side or the connection broke. Looks without
    // waiting and without reading, so that a thread may ask while another
    // reads.
    [[nodiscard]] bool PeerEnded();
    [[nodiscard]] bool SetNoDelay(bool on);

    // One send: the bytes the system took (1 to n; it waits while it takes
    // none), or -1 on an error or when the wait is ended.
    [[nodiscard]] int32_t Send(const void* data, int32_t n);
    // One receive: the bytes that had arrived (1 to n; it waits while none have),
    // 0 when the peer has closed its side, -1 on an error, when the time passes or
    // when the wait is ended.
    [[nodiscard]] int32_t Receive(void* data, int32_t n, uint32_t timeout_ms = kNoTimeout);

    // Both directions: the peer sees the end, and a receive blocked on this
    // socket returns 0.
    [[nodiscard]] bool Shutdown();
    // Ends the blocked calls of this socket, waits until they have returned and
    // closes it. Later calls fail.
    void Close();

    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] bool PeerAddress(uint32_t& address, uint16_t& port) const;
    // The system's error number of the latest failed call.
    [[nodiscard]] int LastError() const { return error_; }

private:
    friend void CancelBlockingCalls();
    // Tests read the address a socket was bound to (the port the system
    // chose) through their probe.
    friend struct TcpSocketProbe;

    // Counts a call in progress; false (the call fails) while the socket closes.
    [[nodiscard]] bool BeginCall();
    void EndCall();
    // Waits until the descriptor is ready for `events`; false when the time
    // passes, the socket is woken or poll fails.
    [[nodiscard]] bool WaitReady(short events, uint32_t timeout_ms);
    void Wake();
    // Keeps the error number; always false.
    bool Fail(int error);
    void Adopt(int fd, int wake_fd);

    int fd_ = -1;
    int wake_fd_ = -1;
    int error_ = 0;
    std::mutex mutex_;
    std::condition_variable idle_;
    int calls_ = 0;
    bool closing_ = false;
};

// Ends every call that is blocked in a socket of this process; each fails with
// ECANCELED. Calls made afterwards are not affected.
void CancelBlockingCalls();

// Receives until n bytes have arrived: n, 0 when the peer closed first, -1 on an
// error or an ended wait. The time limit applies to each wait for more bytes.
[[nodiscard]] int32_t ReceiveAll(TcpSocket& socket, void* data, int32_t n, uint32_t timeout_ms = kNoTimeout);
// Sends until all n bytes are out: true, or false on an error.
[[nodiscard]] bool SendAll(TcpSocket& socket, const void* data, int32_t n);

}  // namespace platform
