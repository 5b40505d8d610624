// pycorlacpp: the corla layer's types for Python. Other modules built with the same pybind11
// internals identifier take and return these types.

#include "pycorlacpp/OpaqueTypes.hpp"

#include <pybind11/chrono.h>
#include <pybind11/stl.h>
#include <pybind11/stl_bind.h>

#include "corla/CorlaException.hpp"
#include "corla/python/Gil.hpp"
#include "network/uri.hpp"
#include "vantor/corla/Corla.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/ps/InstanceState.hpp"
#include "vantor/corla/ps/Subscriber.hpp"
#include "vantor/corla/rr/da/LocalDataAccess.hpp"

namespace py = pybind11;
using namespace vantor::corla;

namespace {

void bindExceptions(py::module_& m) {
  // Translators are tried last registered first: the base goes first.
  auto base = py::register_exception<CorlaException>(m, "CorlaException", PyExc_RuntimeError);
  // With `base` as their Python parent, these are caught by `except CorlaException` too, and by
  // `except RuntimeError` through it.
  py::register_exception<TimeoutException>(m, "TimeoutException", base);
  py::register_exception<IllegalStateException>(m, "IllegalStateException", base);
  py::register_exception<DataEntityNullException>(m, "DataEntityNullException", base);
  py::register_exception<HashMismatchException>(m, "HashMismatchException", base);
  py::register_exception<UnhandledRemoteException>(m, "UnhandledRemoteException", base);
  // Stands apart from the CorlaException family: Python code catches a malformed URI as a
  // ValueError.
  py::register_exception<network::uri_syntax_error>(m, "UriSyntaxError", PyExc_ValueError);
}

void bindQoS(py::module_& m) {
  // Has no constructor, so Python creates only the derived kinds. It must be registered before
  // them, as pybind11 looks up a base when the derived class is declared, and they must use the
  // same kind of holder.
  py::class_<qos::QoS, std::shared_ptr<qos::QoS>>(m, "QoS");
  // The chrono caster takes a timedelta or a float in seconds: Deadline(0.5) means 500 ms. A plain
  // int is refused with a TypeError.
  py::class_<qos::Deadline, qos::QoS, std::shared_ptr<qos::Deadline>>(m, "Deadline")
      .def(py::init<std::chrono::milliseconds>())
      .def("get", &qos::Deadline::get);
  py::class_<qos::Latency, qos::QoS, std::shared_ptr<qos::Latency>>(m, "Latency")
      .def(py::init<std::chrono::milliseconds>())
      .def("get", &qos::Latency::get);
  // Registered globally so that other modules show it by this name and may return it.
  py::bind_vector<qos::QoSList>(m, "QoSList", py::module_local(false));
}

// The values are not exported to the module, so Python writes InstanceState.ALIVE. Without
// py::arithmetic they cannot be combined with '|'.
void bindInstanceEnums(py::module_& m) {
  py::enum_<ps::InstanceState>(m, "InstanceState")
      .value("ALIVE", ps::ALIVE)
      .value("NOT_ALIVE", ps::NOT_ALIVE)
      .value("ANY_INSTANCE_STATE", ps::ANY_INSTANCE_STATE);
  py::enum_<ps::InstanceEvent>(m, "InstanceEvent")
      .value("FIRST_SAMPLE", ps::FIRST_SAMPLE)
      .value("NEXT_SAMPLE", ps::NEXT_SAMPLE)
      .value("NO_LONGER_ALIVE", ps::NO_LONGER_ALIVE);
}

void bindDataAccess(py::module_& m) {
  using namespace rr::da;
  py::class_<SampleInfo>(m, "SampleInfo")
      .def(py::init<>())
      .def_readwrite("valid", &SampleInfo::valid)
      .def_readwrite("sourceTimestamp", &SampleInfo::sourceTimestamp);
  // No constructor: Python gets this interface through a derived class such as LocalDataAccess,
  // which inherits getCorla and close from it. Like a subscription's, its close runs without the
  // interpreter lock.
  py::class_<DataAccessSync, std::shared_ptr<DataAccessSync>>(m, "DataAccessSync")
      .def("getCorla", [](const DataAccessSync& client) { return client.getCorla(); })
      .def("close", [](DataAccessSync& client) { python::released([&] { client.close(); }); });
  // Takes the Corla as a shared_ptr, which works because Corla is registered with that holder:
  // Python and C++ then share its ownership.
  py::class_<LocalDataAccess, DataAccessSync, std::shared_ptr<LocalDataAccess>>(m, "LocalDataAccess")
      .def(py::init<std::shared_ptr<Corla>>())
      .def("reads", &LocalDataAccess::reads)
      .def("writes", &LocalDataAccess::writes);
}

}  // namespace

// Runs when Python first imports the module. Types come before the functions that mention them
// where possible, since pybind11 writes signatures into docstrings at registration and shows a
// type it does not know yet by its C++ name.
PYBIND11_MODULE(pycorlacpp, m) {
  m.doc() = "Types of the corla layer";
  bindExceptions(m);

  // The constructor parses its text, so a malformed one raises UriSyntaxError. No setters are
  // bound: Python code cannot change a Uri once it is made.
  py::class_<network::uri>(m, "Uri")
      .def(py::init<const std::string&>())
      .def("string", &network::uri::string)
      .def("scheme", &network::uri::scheme)
      .def("__str__", &network::uri::string);

  py::class_<Corla, std::shared_ptr<Corla>>(m, "Corla")
      .def("getDefaultProperties", &Corla::getDefaultProperties)
      .def("transportWord", &Corla::transportWord);

  py::class_<TevraFactory>(m, "TevraFactory").def(py::init<>()).def("getCorla", &TevraFactory::getCorla);

  bindQoS(m);
  bindInstanceEnums(m);

  // Closing waits for a callback under way, which may need the interpreter lock: let it go.
  py::class_<ps::Subscription, std::unique_ptr<ps::Subscription>>(m, "Subscription")
      .def("close", [](ps::Subscription& subscription) { python::released([&] { subscription.close(); }); });

  // Comes after Corla's registration, which the LocalDataAccess constructor and getCorla refer to.
  bindDataAccess(m);
  python::installExitGate();
}
