// GUID text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters,
// upper-case hex when formatted, either case accepted when parsed).
#pragma once

#include <platform/base.h>

#include <string>
#include <string_view>

// Length of the braced text form, without terminator.
inline constexpr size_t SV_GUID_STRING_LENGTH = 38;

// Parses the braced form; the braces are required and nothing may follow.
// Returns false and leaves *Guid untouched on any malformed input.
[[nodiscard]] bool SvGuidFromString(std::string_view Text, GUID* Guid);
[[nodiscard]] bool SvGuidFromString(std::u16string_view Text, GUID* Guid);

// Formats the braced, upper-case form.
std::string SvGuidToString(const GUID& Guid);
std::u16string SvGuidToWideString(const GUID& Guid);
