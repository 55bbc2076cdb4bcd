/*
 * Makes one running instance per user take over the command lines of later starts. A private
 * folder holds a lock file and a local socket: whoever gets the lock in CreateAppMutex goes on to
 * Listen, and a start that is refused it hands its arguments to the holder through
 * SendCommandLine. They travel as one frame, built by EncodeHandOver and put together again, piece
 * by piece as the socket delivers it, by HandOverDecoder. Listen relies on the lock being held,
 * because it removes the socket it finds.
 */
#include "program/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace ktv {
namespace {

// Uses lstat, so a symbolic link fails the directory test even if it points to a good folder. Any
// group or other permission bit refuses it: 0700 passes, 0750 does not.
bool IsOwnPrivateFolder(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string InstanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime != nullptr && *runtime != '\0' && IsOwnPrivateFolder(runtime)) {
        folder = std::string(runtime) + "/ktv6";
    } else {
        folder = "/tmp/ktv6-" + std::to_string(getuid());
    }
    // An existing folder is accepted here, so the check after it matters: in /tmp another user may
    // already have made that name. An empty result means no usable folder.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return IsOwnPrivateFolder(folder) ? folder : std::string();
}

namespace {

// Counts one extra byte per argument for its closing zero, so "a" and "bc" make 2 + 3 = 5.
uint64_t HandOverBytes(const std::vector<std::string>& arguments) {
    uint64_t bytes = 0;
    for (const std::string& argument : arguments) {
        bytes += argument.size() + 1;
    }
    return bytes;
}

}  // namespace

bool FitsHandOver(const std::vector<std::string>& arguments) {
    return HandOverBytes(arguments) <= kMaxHandOverBytes;
}

std::string EncodeHandOver(const std::vector<std::string>& arguments) {
    const auto n = static_cast<uint32_t>(HandOverBytes(arguments));
    std::string frame;
    // The length goes low byte first whatever the machine's byte order: 5 is sent as 5, 0, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) {
        frame.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
    for (const std::string& argument : arguments) {
        frame.append(argument);
        frame.push_back('\0');
    }
    return frame;
}

std::vector<std::string> HandOverDecoder::Arguments() const {
    std::vector<std::string> arguments;
    // An empty argument survives as a lone zero byte, and a last piece without a zero still counts
    // as an argument.
    for (size_t start = 0; start < text_.size();) {
        const size_t zero = std::min(text_.find('\0', start), text_.size());
        arguments.push_back(text_.substr(start, zero - start));
        start = zero + 1;
    }
    return arguments;
}

// Takes pieces of any size, even a header split over several calls. Once Done or Bad it ignores
// further bytes.
HandOverDecoder::State HandOverDecoder::Feed(const char* data, size_t size) {
    while (state_ == State::NeedMore && size > 0) {
        if (header_.size() < 4) {
            header_.push_back(*data++);
            --size;
            if (header_.size() == 4) {
                for (int i = 3; i >= 0; --i) {
                    length_ = (length_ << 8) | static_cast<uint8_t>(header_[static_cast<size_t>(i)]);
                }
                if (length_ > kMaxHandOverBytes) {
                    state_ = State::Bad;
                }
            }
        } else {
            const size_t take = std::min<size_t>(size, length_ - text_.size());
            text_.append(data, take);
            data += take;
            size -= take;
        }
        // Tested inside the loop, right after the header too, so a frame of length 0 is Done
        // without any text.
        if (state_ == State::NeedMore && header_.size() == 4 && text_.size() == length_) {
            state_ = State::Done;
        }
    }
    return state_;
}

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    Close();
}

// False only when the lock is refused; with no folder or lock file the program starts unguarded.
bool SingleInstance::CreateAppMutex() {
    if (folder_.empty()) {
        return true;
    }
    const std::string path = folder_ + "/instance.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // The descriptor stays open because closing it would drop the lock. The system drops it when
    // the process ends, so a leftover file blocks nobody.
    lock_fd_ = fd;
    return true;
}

bool SingleInstance::Listen(std::function<void(const std::vector<std::string>&)> handler) {
    if (folder_.empty()) {
        return false;
    }
    // Holding the lock, any socket left there is a dead instance's.
    QLocalServer::removeServer(QString::fromStdString(SocketPath()));
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(SocketPath()))) {
        server_.reset();
        return false;
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, handler] {
        // One signal may stand for several waiting connections.
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            auto decoder = std::make_shared<HandOverDecoder>();
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [server, socket, decoder, handler] {
                const QByteArray bytes = socket->readAll();
                // Bytes after a finished frame are read and dropped, so the handler runs once per
                // connection.
                if (decoder->state() != HandOverDecoder::State::NeedMore) {
                    return;
                }
                const HandOverDecoder::State state =
                    decoder->Feed(bytes.constData(), static_cast<size_t>(bytes.size()));
                if (state == HandOverDecoder::State::Bad) {
                    socket->abort();
                } else if (state == HandOverDecoder::State::Done) {
                    // The handler may open a file and ask questions, whose
                    // loops would see this socket close and go under it: the
                    // second start is answered now, the text handled later
                    // from the event loop, outside this callback.
                    socket->write("1", 1);
                    socket->flush();
                    socket->disconnectFromServer();
                    QMetaObject::invokeMethod(
                        server, [handler, arguments = decoder->Arguments()] { handler(arguments); },
                        Qt::QueuedConnection);
                }
            });
        }
    });
    return true;
}

// The server goes before the lock, so the next holder cannot start listening while this one still
// has the socket.
void SingleInstance::Close() {
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (lock_fd_ >= 0) {
        flock(lock_fd_, LOCK_UN);
        close(lock_fd_);
        lock_fd_ = -1;
    }
}

// True means a connection was made, even if no answer came. Each of the three waits has its own
// timeout_ms.
bool SingleInstance::SendCommandLine(const std::vector<std::string>& arguments, int timeout_ms) const {
    if (folder_.empty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(SocketPath()));
    if (!socket.waitForConnected(timeout_ms)) {
        return false;
    }
    const std::string frame = EncodeHandOver(arguments);
    socket.write(frame.data(), static_cast<qint64>(frame.size()));
    socket.waitForBytesWritten(timeout_ms);
    // The answer, or the time-out: either way this start ends now.
    socket.waitForReadyRead(timeout_ms);
    return true;
}

}  // namespace ktv
