#include "driver/dos/service_calls.hpp"

void NoteServiceCall(uint8_t) {}
