/*
 * Starts the service on a system-chosen port; a start answering 0 ends the run.
 */
#include "support/service_fixture.h"

namespace testing {

ServiceFixture::ServiceFixture() : service(std::make_unique<devservice::DevService>()) {
    if (service->start(0) == 0) qFatal("stand-in service could not listen on loopback");
}

} // namespace testing
