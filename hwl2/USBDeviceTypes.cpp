/*
 * Lowercases the path so handles compare equal to the factory's lowered keys.
 */
#include "hwl2/USBDeviceTypes.h"

#include <cwctype>

namespace HWL2 {

USBDeviceOSHandle::USBDeviceOSHandle(const std::wstring& devicePath) : path(devicePath) {
    for (auto& c : path)
        c = wchar_t(std::towlower(wint_t(c)));
}

} // namespace HWL2
