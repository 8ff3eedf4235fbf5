#pragma once
// Writes all of `data` to `fd`, going on after a partial write or an
// interrupted one; false on any error (errno tells which).
#include <QByteArray>
#include <cerrno>
#include <unistd.h>

inline bool WriteAll(int fd, const QByteArray& data)
{
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    left -= n;
  }
  return true;
}
