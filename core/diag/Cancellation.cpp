/*
 * A cross-thread stop signal: cancel() sets an atomic flag and then signals a system handle, so a
 * thread blocked in a wait that includes waitHandle() wakes up. Windows uses an event, Linux an
 * eventfd that serves as both read and write end, and other systems a pipe. Each handle is made in
 * the constructor, which throws when the system refuses, and released in the destructor.
 */
#include "core/diag/Cancellation.h"

#include "core/common/Errors.h"

#include <cerrno>
#include <system_error>

#ifdef Q_OS_WIN
#include <winsock2.h>
#elif defined(Q_OS_LINUX)
#include <sys/eventfd.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace diag {

#ifdef Q_OS_WIN

Cancellation::Cancellation()
{
    // WSACreateEvent needs no started sockets library: it is CreateEvent.
    const WSAEVENT event = WSACreateEvent();
    // event_ is assigned only after this check, so a throwing constructor never leaves an invalid
    // handle stored.
    if (event == WSA_INVALID_EVENT)
        throw Bibl::Error(QStringLiteral("WSACreateEvent: ")
                          + QString::fromLocal8Bit(std::system_category().message(WSAGetLastError())));
    event_ = event;
}

Cancellation::~Cancellation()
{
    WSACloseEvent(static_cast<WSAEVENT>(event_));
}

void Cancellation::cancel() noexcept
{
    // The flag is stored before the handle is signalled, so a waiter woken by the handle finds
    // cancelled() already true.
    cancelled_.store(true);
    WSASetEvent(static_cast<WSAEVENT>(event_));
}

#elif defined(Q_OS_LINUX)

Cancellation::Cancellation()
{
    // One eventfd serves both roles, which is why the destructor closes only readFd_. It is
    // non-blocking so that the write in cancel() cannot block.
    readFd_ = writeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (readFd_ < 0)
        throw Bibl::SystemError(QStringLiteral("eventfd"), errno);
}

Cancellation::~Cancellation()
{
    close(readFd_);
}

void Cancellation::cancel() noexcept
{
    cancelled_.store(true);
    const eventfd_t one = 1;
    // Cannot fail short of a counter at its maximum, which still leaves the
    // descriptor readable.
    (void)eventfd_write(writeFd_, one);
}

#else

Cancellation::Cancellation()
{
    int fds[2];
    if (pipe(fds) != 0)
        throw Bibl::SystemError(QStringLiteral("pipe"), errno);
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // A throwing constructor runs no destructor, so a failed fcntl must close both pipe ends
    // itself before throwing.
    for (const int fd : fds) {
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            const int error = errno;
            close(readFd_);
            close(writeFd_);
            throw Bibl::SystemError(QStringLiteral("fcntl"), error);
        }
    }
}

Cancellation::~Cancellation()
{
    close(readFd_);
    close(writeFd_);
}

void Cancellation::cancel() noexcept
{
    // Writes one byte per call. Once the pipe is full, a further write fails without blocking, and
    // the non-blocking flag is what makes that so.
    cancelled_.store(true);
    const char byte = 1;
    // A full pipe is readable already.
    (void)write(writeFd_, &byte, 1);
}

#endif

} // namespace diag
