// The socket: device: a TCP connection to the printer for each job. A printer that reads a raw
// stream on a port takes the connection's end as the job's end, so the connection is closed
// once the job's last byte is out and the printer has closed its side, and made again for the
// next job (PAPPL keeps one device open across back-to-back jobs).
#include "socket_device.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>

#include "device_registry.h"
#include "shutdown.h"

namespace bandoutapp {

namespace {

using namespace std::chrono_literals;

constexpr int kConnectTimeoutMs = 30000;
// How long the printer has to close its side once the stream has ended: a printer that keeps
// the connection open does not hold up the next job for longer.
constexpr int kCloseWaitMs = 10000;
constexpr auto kRetryInterval = 5s;
constexpr auto kRetryStep = 100ms;

struct SocketDevice {
    std::string host;
    int port = kSocketDefaultPort;
    int fd = -1;
    bool writeFailed = false;  // a byte of the current job's stream did not go out
};

DeviceRegistry<SocketDevice> gDevices;

std::string Where(const SocketDevice &d) { return d.host + ":" + std::to_string(d.port); }

// One address: a non-blocking connect, waited for up to the timeout. -1 with errno set on failure.
int ConnectTo(const addrinfo &address) {
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) return -1;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        pollfd wait{fd, POLLOUT, 0};
        int ready;
        while ((ready = poll(&wait, 1, kConnectTimeoutMs)) < 0 && errno == EINTR) {
        }
        int error = ready == 0 ? ETIMEDOUT : 0;
        socklen_t length = sizeof error;
        if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (ready < 0) error = errno;
        if (error != 0) {
            close(fd);
            errno = error;
            return -1;
        }
    }
    // Writes block again: the stream goes out at the printer's pace.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Connects to the first of the host's addresses that answers; false with the device's error
// reported when none does.
bool Connect(pappl_device_t *device, SocketDevice &d) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    const std::string port = std::to_string(d.port);
    if (const int status = getaddrinfo(d.host.c_str(), port.c_str(), &hints, &addresses); status != 0) {
        papplDeviceError(device, "Unable to look up %s: %s", d.host.c_str(), gai_strerror(status));
        return false;
    }
    int error = ECONNREFUSED;
    for (const addrinfo *address = addresses; address && d.fd < 0; address = address->ai_next)
        if ((d.fd = ConnectTo(*address)) < 0) error = errno;
    freeaddrinfo(addresses);
    if (d.fd < 0) {
        papplDeviceError(device, "Unable to connect to %s: %s", Where(d).c_str(), std::strerror(error));
        return false;
    }
    return true;
}

// The printer's side is drained until it closes (or the wait ends), so that it has taken the
// whole stream before the job is called done; the error when it reset the connection instead,
// dropping what it had not read.
int Disconnect(SocketDevice &d) {
    if (d.fd < 0) return 0;
    int error = shutdown(d.fd, SHUT_WR) == 0 ? 0 : errno;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    char drain[4096];
    while (error == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd wait{d.fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = recv(d.fd, drain, sizeof drain, 0);
        if (n < 0 && errno != EINTR) error = errno;
        if (n == 0) break;
    }
    close(d.fd);
    d.fd = -1;
    return error;
}

bool Open(pappl_device_t *device, const char *uri, const char *) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port, resource,
                        sizeof resource) < HTTP_URI_STATUS_OK ||
        !*host) {
        papplDeviceError(device, "Bad socket device URI '%s': it takes the form socket://HOST[:PORT]", uri);
        return false;
    }
    auto *d = new SocketDevice;
    d->host = host;
    d->port = port > 0 ? port : kSocketDefaultPort;
    if (!Connect(device, *d)) {
        delete d;
        return false;
    }
    gDevices.Add(device, d);
    return true;
}

void Close(pappl_device_t *device) {
    SocketDevice *d = gDevices.Remove(device);
    if (!d) return;
    (void)Disconnect(*d);
    delete d;
}

ssize_t Write(pappl_device_t *device, const void *buffer, size_t bytes) {
    auto *d = static_cast<SocketDevice *>(papplDeviceGetData(device));
    // A stream that lost part of itself is not continued on a new connection.
    if (d->fd < 0 && (d->writeFailed || !Connect(device, *d))) return -1;
    for (const char *at = static_cast<const char *>(buffer), *end = at + bytes; at < end;) {
        // No SIGPIPE when the printer has gone: the write fails and says why.
        const ssize_t n = send(d->fd, at, static_cast<size_t>(end - at), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            papplDeviceError(device, "Unable to write to %s: %s", Where(*d).c_str(), std::strerror(n < 0 ? errno : EPIPE));
            d->writeFailed = true;
            close(d->fd);
            d->fd = -1;
            return -1;
        }
        at += n;
    }
    return static_cast<ssize_t>(bytes);
}

ssize_t Read(pappl_device_t *device, void *buffer, size_t bytes) {
    auto *d = static_cast<SocketDevice *>(papplDeviceGetData(device));
    if (d->fd < 0) return -1;
    pollfd wait{d->fd, POLLIN, 0};
    if (poll(&wait, 1, 1000) <= 0) return -1;
    return recv(d->fd, buffer, bytes, 0);
}

pappl_preason_t Status(pappl_device_t *) { return PAPPL_PREASON_NONE; }

}  // namespace

void RegisterSocketDevice() {
    papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, Open, Close, Read, Write, Status, nullptr);
}

bool SocketDeviceBeginJob(pappl_device_t *device, pappl_job_t *job) {
    SocketDevice *d = gDevices.Find(device);
    if (!d) return true;
    d->writeFailed = false;
    while (d->fd < 0 && !Connect(device, *d)) {
        for (auto waited = 0ms; waited < kRetryInterval; waited += kRetryStep) {
            if (papplJobIsCanceled(job) || StopRequested()) return false;
            std::this_thread::sleep_for(kRetryStep);
        }
    }
    return true;
}

bool SocketDeviceEndJob(pappl_device_t *device) {
    SocketDevice *d = gDevices.Find(device);
    if (!d) return true;
    papplDeviceFlush(device);
    if (const int error = Disconnect(*d); error != 0 && !d->writeFailed) {
        papplDeviceError(device, "Unable to write to %s: %s", Where(*d).c_str(), std::strerror(error));
        d->writeFailed = true;
    }
    return !d->writeFailed;
}

}  // namespace bandoutapp
