#pragma once
// File permissions as an ordinary user meets them, also in a test run as
// root: while a TFilePermissionsApply lives, the calling thread has neither
// CAP_DAC_OVERRIDE nor CAP_DAC_READ_SEARCH in its effective set, so a file of
// mode 000 cannot be read and a folder of mode 0500 cannot be written. They
// come back at the end. Without root it changes nothing.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class TFilePermissionsApply {
public:
  TFilePermissionsApply()
  {
    FHeader.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &FHeader, FSaved) != 0)
      return;
    __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    FApplied = ::syscall(SYS_capset, &FHeader, reduced) == 0;
  }
  ~TFilePermissionsApply()
  {
    if (FApplied)
      ::syscall(SYS_capset, &FHeader, FSaved);
  }
  TFilePermissionsApply(const TFilePermissionsApply&) = delete;
  TFilePermissionsApply& operator=(const TFilePermissionsApply&) = delete;

private:
  __user_cap_header_struct FHeader{};
  __user_cap_data_struct FSaved[2]{};
  bool FApplied = false;
};
