// Whether a test runs in the checked build (AddressSanitizer and
// UndefinedBehaviorSanitizer). A test that compares every step of a long
// input against a whole parse does so at a smaller size there: a fault in
// the code the sanitizers watch shows in the first rows of a long table as
// it does in the sixtieth, while the cost of every step grows with the
// square of the length and the sanitizers multiply it.
#pragma once

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCheckedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kCheckedBuild = true;
#else
inline constexpr bool kCheckedBuild = false;
#endif
#else
inline constexpr bool kCheckedBuild = false;
#endif

// `checked` in the checked build, `full` in every other.
constexpr int checkedOr(int checked, int full)
{
    return kCheckedBuild ? checked : full;
}

}  // namespace testsupport
