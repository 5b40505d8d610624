/*
 * Enumerators shared by data events and their filter, where ANY_INSTANCE_STATE matches every
 * state.
 */
#pragma once

namespace vantor::corla::ps {

enum InstanceState { ALIVE = 0, NOT_ALIVE = 1, ANY_INSTANCE_STATE = 2 };

enum InstanceEvent { FIRST_SAMPLE = 0, NEXT_SAMPLE = 1, NO_LONGER_ALIVE = 2 };

}  // namespace vantor::corla::ps
