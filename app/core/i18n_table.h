// The English translation table: Chinese source text -> English text.
#pragma once

#include <utility>

namespace i18n {

inline constexpr std::pair<const char*, const char*> kTable[] = {
    {"灵感一响，Tessaly登场。", "When inspiration strikes, Tessaly steps in."},
};

}  // namespace i18n
