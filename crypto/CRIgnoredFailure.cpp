/*
 * Writes one line to stderr naming the routine and the failure. It rethrows the current exception
 * only to read its what() text, and outside a handler it reports no exception.
 */
#include "CRIgnoredFailure.h"

#include <cstdio>
#include <exception>

void CRLogIgnoredFailure(const char* where) noexcept
{
    const auto report = [where](const char* what) {
        std::fprintf(stderr, "KeyVale ignored a failure in %s: %s\n", where, what);
    };
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        report("no exception");
        return;
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("an exception of unknown type");
    }
}
