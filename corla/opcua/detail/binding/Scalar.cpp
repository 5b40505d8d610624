#include "corla/opcua/detail/binding/Scalar.hpp"

namespace vantor::corla::opcua::detail::binding {

void viewScalar(UA_DataValue* dataValue, const void* field, const UA_DataType* type) {
  // The field is not owned: a plain reset, never UA_DataValue_clear, which would free it.
  UA_DataValue_init(dataValue);
  dataValue->value.type = type;
  dataValue->value.storageType = UA_VARIANT_DATA_NODELETE;
  dataValue->value.data = const_cast<void*>(field);
  dataValue->hasValue = true;
}

}  // namespace vantor::corla::opcua::detail::binding
