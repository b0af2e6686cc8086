/*
 * Builds C++ locales from a language, country and code set, and caches each one by its record for
 * the life of the process. LocaleName forms the name. TextLocale finds or creates the cached
 * locale under a mutex. ProgramTextLocale resolves the system locale once and falls back to the
 * classic locale.
 */
#include "glo/GLO_Locale.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "glo/GLO_Exception.h"
#include "win/WIN_Locale.h"

namespace glo {

std::string LocaleName(const LocaleRecord& record) {
    const std::string codeSet = record.codeSet.empty() ? "" : "." + record.codeSet;
    if (!record.country.empty()) return record.language + "_" + record.country + codeSet;
    if (record.language.empty()) return codeSet;
    return record.language;
}

const std::locale& TextLocale(const LocaleRecord& record) {
    // Cheap insurance: the first use is on the window thread, but nothing stops a worker later.
    static std::mutex mutex;
    static std::map<LocaleRecord, std::locale> cache;
    const std::lock_guard lock(mutex);
    // Returned references stay valid because std::map nodes never move and nothing is ever erased
    // from the cache.
    if (const auto found = cache.find(record); found != cache.end()) return found->second;

    const std::string name = LocaleName(record);
    // An empty name would silently mean "whatever the environment says".
    if (name.empty()) throw LocaleDoesNotExist_t(GLO_WHERE, name);
    try {
        // A failed construction stores nothing, so the same record is tried again on the next
        // call.
        return cache.emplace(record, std::locale(name.c_str())).first->second;
    } catch (const std::runtime_error&) {
        throw LocaleDoesNotExist_t(GLO_WHERE, name);
    }
}

const std::locale& ProgramTextLocale() {
    static const std::locale& locale = []() -> const std::locale& {
        const win::SystemLocaleInfo& system = win::SystemLocale();
        try {
            return TextLocale({system.language, system.country, system.codeSet});
        } catch (const LocaleDoesNotExist_t&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

}  // namespace glo
