#include "state/write_outcome.h"

#include "data/api_error.h"
#include "data/chat_connection.h"

#include <stdexcept>

namespace write_outcome {

bool unknown(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        // The server's answer, or a local refusal before anything was sent,
        // unless the request went out unanswered.
        return error.sentUnanswered();
    } catch (const RequestNotSent&) {
        return false;
    } catch (const std::invalid_argument&) {
        // A request refused before it was made (a dot segment in its path).
        return false;
    } catch (...) {
        // A stream that broke once made, or an answer that could not be read.
        return true;
    }
}

}  // namespace write_outcome
