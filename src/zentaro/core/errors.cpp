/*
 * Turns a caught exception into screen text or a yes-or-no answer by rethrowing it and matching
 * its type. A null pointer skips the rethrow and gives the fallback, or false.
 */
#include "zentaro/core/errors.h"

namespace zentaro {

QString failureText(const std::exception_ptr &error, const QString &fallback) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiFailure &failure) {
        return failure.message;
    } catch (...) {
    }
    return fallback;
}

// The handlers run from specific to general: ApiFailure and PlatformError both derive from
// std::exception, whose handler would otherwise take them.
QString failureMessage(const std::exception_ptr &error, const QString &fallback) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiFailure &failure) {
        return failure.message;
    } catch (const PlatformError &failure) {
        return failure.text;
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return fallback;
}

bool endsSession(const std::exception_ptr &error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ApiFailure &failure) {
        return failure.status == 401;
    } catch (...) {
    }
    return false;
}

} // namespace zentaro
