/*
 * Turns one native record type R into a set of pybind11 types, as templates that registration code
 * instantiates per record. Declaring creates the Python types and blocks their construction;
 * defining then attaches the methods, with the same RecordClasses value passed from step to step.
 * A typical endpoint call converts its Python arguments with the interpreter lock held, runs the
 * native call inside released(), and builds its Python result once the lock is back. Reads and
 * polls with a time-out go through waitInSlices, which repeats a short native wait and a stop
 * test.
 */
#pragma once
// The eight Python classes of a record R: the record, its instance publisher, publisher, data event,
// data-event filter, loaned data entity, subscriber and most-recent-value subscriber. A record's
// generated registration function declares them (declareRecordClasses), adds the record's member
// accessors, then the rest (defineRecordClasses). No class has a constructor: objects come from the
// record's static factory methods and from the other classes' methods.
//
// Ownership: Python alone owns publishers, most-recent-value subscribers, filters and
// subscriptions; subscribers, data events, loaned entities and records read are shared with the
// layer. Every call that waits in the layer or may take a subscriber's lock runs without the
// interpreter lock (corla/python/Gil.hpp).

#include "pycorlacpp/OpaqueTypes.hpp"  // first: the quality-of-service list stays opaque

#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

#include "corla/CorlaException.hpp"
#include "corla/python/Gil.hpp"
#include "corla/python/MemberValues.hpp"
#include "corla/python/OwnedEvent.hpp"
#include "corla/python/Subscriptions.hpp"
#include "corla/python/Timeout.hpp"
#include "corla/python/Waits.hpp"
#include "network/uri.hpp"
#include "vantor/corla/CorlaTypeTraits.hpp"
#include "vantor/corla/TevraFactory.hpp"
#include "vantor/corla/rr/da/DataAccess.hpp"

namespace vantor::corla::python {

// Carries the type handles from declaration to definition. The smart pointer named in each class_
// is its holder, which decides how the native object goes when Python drops it. A function that
// returns an owning pointer must return that same holder type, because pybind11 takes the pointer
// over into the new Python object.
template <class R>
struct RecordClasses {
  using InstancePublisher = ps::InstancePublisher<R>;
  using Publisher = ps::Publisher<R>;
  using Event = ps::DataEvent<R>;
  using Filter = ps::DataEventFilter<R>;
  using Loaned = ps::LoanedDataEntity<R>;
  using Subscriber = ps::Subscriber<R>;
  using MrvSubscriber = ps::MrvSubscriber<R>;

  // The unsuffixed class name, kept for the docstrings built in definePublishers.
  std::string name;
  py::class_<R, std::shared_ptr<R>> record;
  // The deleter is part of the holder type, so createInstancePublisher has to rewrap the layer's
  // pointer before it returns it.
  py::class_<InstancePublisher, std::unique_ptr<InstancePublisher, ReleaseGilDelete>> instancePublisher;
  // InstancePublisher is the base, so publish, close and the other methods defined there work on a
  // publisher too. pybind11 needs a base registered before its derived class, and fields are
  // initialized in the order they stand: this one must stay below instancePublisher.
  py::class_<Publisher, InstancePublisher, std::unique_ptr<Publisher, ReleaseGilDelete>> publisher;
  py::class_<Event, std::shared_ptr<Event>> event;
  py::class_<Filter, std::unique_ptr<Filter>> filter;
  py::class_<Loaned, std::shared_ptr<Loaned>> loaned;
  py::class_<Subscriber, std::shared_ptr<Subscriber>> subscriber;
  py::class_<MrvSubscriber, std::unique_ptr<MrvSubscriber, ReleaseGilDelete>> mrvSubscriber;
};

// Objects of these classes come only from the factories: one made by __new__ alone would hold no
// native object, and its methods would reach through a null pointer.
inline PyObject* refuseNew(PyTypeObject* type, PyObject*, PyObject*) {
  // The message starts with the type's own name, so one function serves every class. Returning
  // null with an exception set is how a tp_new slot reports failure.
  PyErr_Format(PyExc_TypeError, "%s: No constructor defined!", py::detail::get_fully_qualified_tp_name(type).c_str());
  return nullptr;
}

// Replaces the slot that runs when Python calls the class. pybind11 allocates the objects it makes
// for returned native values without going through tp_new, so the factories are not affected.
inline void refuseConstruction(py::handle cls) {
  auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  type->tp_new = &refuseNew;
  // The slot was written directly, not through a Python attribute assignment, so the interpreter
  // must be told to drop what it has cached about the type.
  PyType_Modified(type);
}

// Registers the eight classes, in this order, under `name` and its seven suffixed names.
template <class R>
RecordClasses<R> declareRecordClasses(py::module_ module, const std::string& name) {
  // Holds `name` by reference, so it must not outlive this call. With the name "Foo",
  // named("Publisher") gives "FooPublisher".
  auto named = [&name](const char* suffix) { return name + suffix; };
  // Each class_ constructor creates its Python type in the module right here. The strings behind
  // c_str() are temporaries that last until the whole initializer is done, which is enough because
  // pybind11 copies the names. Braced initializers run left to right, so the publisher's base
  // exists in time.
  RecordClasses<R> classes{name,
                           {module, name.c_str()},
                           {module, named("InstancePublisher").c_str()},
                           {module, named("Publisher").c_str()},
                           {module, named("DataEvent").c_str()},
                           {module, named("DataEventFilter").c_str()},
                           {module, named("LoanedDataEntity").c_str()},
                           {module, named("Subscriber").c_str()},
                           {module, named("MrvSubscriber").c_str()}};
  // A class added to RecordClasses must be added to this list too, or Python could still make an
  // object of it through __new__ with no native object behind it.
  for (py::handle cls :
       {py::handle(classes.record), py::handle(classes.instancePublisher), py::handle(classes.publisher),
        py::handle(classes.event), py::handle(classes.filter), py::handle(classes.loaned),
        py::handle(classes.subscriber), py::handle(classes.mrvSubscriber)}) {
    refuseConstruction(cls);
  }
  return classes;
}

namespace detail {

// The string is built on the first call for each record type. C++ guards that initialization
// against concurrent threads and no Python object is touched, so it may be called without the
// interpreter lock, as staticCreateDataEntityDa does.
template <class R>
const std::string& libraryName() {
  static const std::string name(CorlaTypeTraits<R, true>::libraryName);
  return name;
}

// Cached like libraryName. Both names must come from R's own traits: together they choose what the
// create calls make, and adoptRecord casts the result to R on the strength of them.
template <class R>
const std::string& typeName() {
  static const std::string name(CorlaTypeTraits<R, true>::name);
  return name;
}

// The data-access client behind a holder object: holder.ref() must give a DataAccessSync. The
// returned object keeps the client alive while it is used.
struct DataAccessRef {
  // `access` refers to the native object held by this Python object, so the struct must live until
  // the native call has returned, and must be destroyed with the interpreter lock held.
  py::object client;
  rr::da::DataAccessSync& access;
};

// Runs Python code, so the interpreter lock must be held. If ref() raises, or gives something that
// is not a DataAccessSync, the exception leaves here before a native call has started.
inline DataAccessRef dataAccessOf(const py::object& holder) {
  py::object client = holder.attr("ref")();
  auto& access = client.cast<rr::da::DataAccessSync&>();
  // The move hands over the Python reference only; the native object stays where it is, so the
  // reference taken above remains valid.
  return {std::move(client), access};
}

// Takes ownership of the raw pointer from a create call. `made` must really point to an R, since a
// cast from void* checks nothing. Null becomes an exception naming the type; an empty shared_ptr
// would reach Python as None.
template <class R>
std::shared_ptr<R> adoptRecord(void* made) {
  if (!made) throw CorlaException("no data entity was created for " + typeName<R>());
  return std::shared_ptr<R>(static_cast<R*>(made));
}

// The same type as the publisher's holder in RecordClasses. getPublisher releases the layer's
// owning pointer and wraps the raw one in this type.
template <class R>
using PublisherHandle = std::unique_ptr<ps::Publisher<R>, ReleaseGilDelete>;
template <class R>
using MrvSubscriberHandle = std::unique_ptr<ps::MrvSubscriber<R>, ReleaseGilDelete>;

// The factories create without the interpreter lock: creating an endpoint may take the locks of the
// topic's other endpoints, which a delivering thread holds while it waits for the interpreter lock.
// The quality-of-service list is a Python object, which another Python thread may change meanwhile:
// the layer gets a copy of it.
template <class R>
std::shared_ptr<ps::Subscriber<R>> getSubscriber(TevraFactory& factory, const std::string& uri, qos::QoSList& qos,
                                                 const Corla::Properties& properties) {
  // Must stay outside the lambda: here the interpreter lock is still held, so no Python code can
  // change the list during the copy.
  qos::QoSList list(qos);
  return released([&] { return releasedWithoutGil(factory.getSubscriber<R>(uri, list, properties)); });
}

template <class R>
PublisherHandle<R> getPublisher(TevraFactory& factory, const std::string& uri, qos::QoSList& qos,
                                const Corla::Properties& properties) {
  qos::QoSList list(qos);
  return released([&] { return PublisherHandle<R>(factory.getPublisher<R>(uri, list, properties).release()); });
}

// Follows the steps of getPublisher, ending in the holder type of mrvSubscriber.
template <class R>
MrvSubscriberHandle<R> getMrvSubscriber(TevraFactory& factory, const std::string& uri, qos::QoSList& qos,
                                        const Corla::Properties& properties) {
  qos::QoSList list(qos);
  return released([&] { return MrvSubscriberHandle<R>(factory.getMrvSubscriber<R>(uri, list, properties).release()); });
}

// Needs the interpreter lock. The list keeps the order of the vector, and an empty pointer becomes
// None instead of being skipped. The pointers are given up as rvalues, so the vector is not to be
// read afterwards.
template <class R>
py::list eventList(std::vector<std::shared_ptr<ps::DataEvent<R>>>& events) {
  py::list list;
  for (auto& event : events) list.append(py::cast(std::move(event)));
  return list;
}

template <class R>
void defineRecordOperations(RecordClasses<R>& c) {
  using Filter = typename RecordClasses<R>::Filter;
  using Subscriber = typename RecordClasses<R>::Subscriber;
  // clone and cloneKey put their result straight into the record's holder type, so the copy has a
  // lifetime of its own, apart from `self`.
  c.record
      .def(
          "clone", [](const R& self) { return std::shared_ptr<R>(self.clone()); }, "Create clone of this instance")
      .def(
          "cloneKey", [](const R& self) { return std::shared_ptr<R>(self.cloneKey()); },
          "Create clone of this instance, only key fields are copied")
      .def(
          "keyEquals", [](const R& self, const R& other) { return self.keyEquals(other); },
          "Test equality of key with another instance and return boolean result")
      .def(
          "hasKey", [](const R& self) { return self.hasKey(); }, "Check whether entity has a key")
      .def(
          "_internalReadDa",
          [](R& self, const py::object& holder, rr::da::SampleInfo& info) {
            // The lookup comes before released() because it runs Python code. `client` is declared
            // outside the lambda so that its Python reference is dropped only after the
            // interpreter lock is held again.
            DataAccessRef client = dataAccessOf(holder);
            released([&] { client.access.read(self, info); });
          },
          "read instance value trough DataAccess client")
      .def(
          "_internalWriteDa",
          [](R& self, const py::object& holder) {
            DataAccessRef client = dataAccessOf(holder);
            released([&] { client.access.write(self); });
          },
          "write instance value trough DataAccess client");

  // Each endpoint factory has two overloads, one for a uri object and one for a string. pybind11
  // tries them in the order of registration, and both end in the same helper, so a change to how
  // endpoints are created belongs there.
  c.record
      .def_static(
          "staticGetSubscriber",
          [](TevraFactory& f, const network::uri& uri, qos::QoSList& qos, const Corla::Properties& p) {
            return getSubscriber<R>(f, uri.string(), qos, p);
          },
          "Factory method, returning new instance of the Subscriber")
      .def_static("staticGetSubscriber", &getSubscriber<R>, "Factory method, returning new instance of the Subscriber")
      .def_static(
          "staticGetPublisher",
          [](TevraFactory& f, const network::uri& uri, qos::QoSList& qos, const Corla::Properties& p) {
            return getPublisher<R>(f, uri.string(), qos, p);
          },
          "Factory method, returning new instance of the Publisher")
      .def_static("staticGetPublisher", &getPublisher<R>, "Factory method, returning new instance of the Publisher")
      .def_static(
          "staticGetMrvSubscriber",
          [](TevraFactory& f, const network::uri& uri, qos::QoSList& qos, const Corla::Properties& p) {
            return getMrvSubscriber<R>(f, uri.string(), qos, p);
          },
          "Factory method, returning new instance of the MrvSubscriber")
      .def_static("staticGetMrvSubscriber", &getMrvSubscriber<R>,
                  "Factory method, returning new instance of the MrvSubscriber")
      .def_static(
          "staticGetDataEventFilter", [] { return std::make_unique<Filter>(); },
          "Factory method, returning new instance of DataEventFilter")
      .def_static(
          "staticCreateDataEntity",
          [](Corla& corla) { return adoptRecord<R>(corla.createDataEntity(libraryName<R>(), typeName<R>())); },
          "Create new instance of the DataEntity")
      .def_static(
          "staticCreateDataEntityDa",
          [](const py::object& holder) {
            DataAccessRef client = dataAccessOf(holder);
            // The record leaves the lambda as a raw pointer that nobody owns yet. Keep adoptRecord
            // directly after it: an exception between the two would leak the record.
            void* made = released([&] { return client.access.create(libraryName<R>(), typeName<R>()); });
            return adoptRecord<R>(made);
          },
          "Create new instance of the DataEntity trough DataAccess client")
      .def_static(
          "staticMakeVector", [] { return py::list(); }, "Return new empty vector container for DataEntity")
      .def_static(
          "staticSubscribe",
          [](Subscriber& s, const Filter& f, py::function callable) {
            // `s` must stay a reference to the caller's own object: subscribe() uses its address
            // to find the Python subscriber that is handed to the callable and kept alive by the
            // subscription.
            return subscribe(s, f, std::move(callable), SubscriptionKind::Polled);
          },
          "Subscribe to events to be polled")
      .def_static(
          "staticSubscribeAsync",
          [](Subscriber& s, const Filter& f, py::function callable) {
            // The callable gets the subscriber and an owning copy of the event, as with Polled;
            // only the native subscribe call differs.
            return subscribe(s, f, std::move(callable), SubscriptionKind::AsyncEvents);
          },
          "Subscribe to events asynchronously")
      .def_static(
          "staticSubscribeAsyncNotifier",
          [](Subscriber& s, const Filter& f, py::function callable) {
            // Here the callable gets the subscriber alone, without an event, and has to fetch the
            // data itself, for example with readDataEvents.
            return subscribe(s, f, std::move(callable), SubscriptionKind::AsyncNotifier);
          },
          "Subscribe to new data events asynchronously");
}

template <class R>
void definePublishers(RecordClasses<R>& c) {
  using InstancePublisher = typename RecordClasses<R>::InstancePublisher;
  using Publisher = typename RecordClasses<R>::Publisher;
  using InstancePublisherHandle = std::unique_ptr<InstancePublisher, ReleaseGilDelete>;
  // Methods defined here reach Publisher objects by inheritance. The docstring is a temporary,
  // which is fine because pybind11 copies it during def.
  c.instancePublisher
      .def(
          "createDataEntity", [](InstancePublisher& p) { return p.createDataEntity(); },
          ("Create new " + c.name + " instance").c_str())
      .def(
          "close", [](InstancePublisher& p) { released([&] { p.close(); }); }, "Close this instance of the publisher")
      .def(
          "publish",
          [](InstancePublisher& p, const R& data, Timeout timeout) {
            // The time-out is already in whole milliseconds, truncated: 1.5 seconds arrives as
            // 1500, and 0.0004 seconds as 0.
            released([&] { p.publish(data, timeout.value); });
          },
          "Publish data instance or raise TimeoutException on timeout")
      .def(
          "publishWithTimestamp",
          [](InstancePublisher& p, double sourceTimestamp, const R& data, Timeout timeout) {
            released([&] { p.publish(sourceTimestamp, data, timeout.value); });
          },
          "Publish data instance with user supplied timestamp or raise TimeoutException on timeout")
      .def(
          "getCorla", [](InstancePublisher& p) { return released([&] { return p.getCorla(); }); },
          "Return reference to the corresponding CORLA instance");
  c.publisher.def(
      "createInstancePublisher",
      [](Publisher& p, const R& instance) {
        // Releasing and rewrapping happen inside the lambda, so the layer's pointer is already in
        // the holder type when the call returns to Python.
        return released([&] { return InstancePublisherHandle(p.createInstancePublisher(instance).release()); });
      },
      ("Create new instance of the Instance Publisher for " + c.name).c_str());
}

template <class R>
void defineEventAndFilter(RecordClasses<R>& c) {
  using Event = typename RecordClasses<R>::Event;
  using Filter = typename RecordClasses<R>::Filter;
  // One lambda serves both the getData method and the data property. Its deduced return type drops
  // references, so Python receives a value and not a reference into the event.
  auto data = [](const Event& e) { return e.getData(); };
  c.event.def("hasValidData", &Event::hasValidData, "Return indication whether event instance holds valid data")
      .def("getInstanceState", &Event::getInstanceState, "Return instance state")
      .def("getInstanceEvent", &Event::getInstanceEvent, "Return instance event")
      .def("getData", data, "Return data instance")
      .def("getSourceTimestamp", &Event::getSourceTimestamp, "Return sample timestamp")
      .def_property_readonly("data", data, "Data property")
      .def_property_readonly("event", &Event::getInstanceEvent, "Event property")
      .def_property_readonly("state", &Event::getInstanceState, "State property")
      .def_property_readonly("sourceTimestamp", &Event::getSourceTimestamp, "SourceTimestamp property");

  // Each setter changes this filter and returns a separate copy of it.
  auto setInstance = [](Filter& f, std::shared_ptr<R> instance) { f.setInstance(std::move(instance)); };
  // The setter lambdas return nothing, so they can serve directly as property setters; the methods
  // of the same purpose wrap them and add the returned copy.
  auto setState = [](Filter& f, ps::InstanceState state) { f.setInstanceState(state); };
  auto setEvents = [](Filter& f, std::set<ps::InstanceEvent> events) { f.setInstanceEvents(std::move(events)); };
  auto getInstance = [](const Filter& f) { return f.getInstance(); };
  auto getEvents = [](const Filter& f) { return f.getInstanceEvents(); };
  // Chained calls act on different objects. In f.setInstanceState(s).setInstanceEvents(e) the
  // first call changes f and returns a copy, and the second changes that copy: f ends with s only,
  // while the result has both s and e. Assigning to a property changes the filter itself and makes
  // no copy.
  c.filter
      .def(
          "setInstance",
          [setInstance](Filter& f, std::shared_ptr<R> instance) {
            setInstance(f, std::move(instance));
            return std::make_unique<Filter>(f);
          },
          "Set filter instance")
      .def(
          "setInstanceState",
          [setState](Filter& f, ps::InstanceState state) {
            setState(f, state);
            return std::make_unique<Filter>(f);
          },
          "Set filter instance state")
      .def(
          "setInstanceEvents",
          [setEvents](Filter& f, std::set<ps::InstanceEvent> events) {
            setEvents(f, std::move(events));
            return std::make_unique<Filter>(f);
          },
          "Set filter instance events")
      .def("getInstance", getInstance, "Return filter instance")
      .def("getInstanceState", &Filter::getInstanceState, "Return filter instance state")
      .def("getInstanceEvents", getEvents, "Return Filter instance events")
      .def_property("instance", getInstance, setInstance, "Topic instance property")
      .def_property("state", &Filter::getInstanceState, setState, "Instance state property")
      .def_property("events", getEvents, setEvents, "Instance events property");
}

template <class R>
void defineSubscribers(RecordClasses<R>& c) {
  using Subscriber = typename RecordClasses<R>::Subscriber;
  using MrvSubscriber = typename RecordClasses<R>::MrvSubscriber;
  using Loaned = typename RecordClasses<R>::Loaned;
  using Filter = typename RecordClasses<R>::Filter;

  // The record shown by a loan is a copy: it stays valid after the loan is returned.
  c.loaned
      .def(
          "getData", [](Loaned& l) { return std::shared_ptr<R>(l.getData().clone()); }, "Return loaned data entity")
      .def(
          "close", [](Loaned& l) { released([&] { l.close(); }); }, "Close and shutdown this instance");

  // Native results leave released() first and are converted to Python objects afterwards, when the
  // interpreter lock is held again.
  c.subscriber.def("close", [](Subscriber& s) { released([&] { s.close(); }); })
      .def(
          "createDataEntity", [](Subscriber& s) { return s.createDataEntity(); }, "Create new data entity")
      .def(
          "read", [](Subscriber& s, std::size_t count) { return released([&] { return s.read(count); }); },
          "read up to given number of samples, 0 = read all")
      .def(
          "readInstance",
          [](Subscriber& s, const R& instance) { return released([&] { return s.readInstance(instance); }); },
          "read instance")
      .def(
          "readInstanceValue",
          [](Subscriber& s, const R& instance, R& data) {
            // `data` is the caller's own record, passed by reference: what the layer writes into
            // it shows in that Python object, and the layer's return value is passed on beside it.
            return released([&] { return s.readInstance(instance, data); });
          },
          "read instance value")
      .def(
          "loanedRead", [](Subscriber& s) { return released([&] { return releasedWithoutGil(s.loanedRead()); }); },
          "loaned read")
      .def(
          "loanedReadInstance",
          [](Subscriber& s, const R& instance) {
            return released([&] { return releasedWithoutGil(s.loanedReadInstance(instance)); });
          },
          "loaned read instance")
      .def(
          "readDataEvents",
          [](Subscriber& s, const Filter& filter, std::size_t count, Timeout timeout) {
            // Collects events across slices. It must outlive the wait, because both the size of
            // the next request and the stop test are taken from it.
            std::vector<std::shared_ptr<ps::DataEvent<R>>> events;
            auto readMore = [&](std::chrono::milliseconds time) {
              // Asks only for what is still lacking: with a count of 10 and 4 events collected,
              // the next slice asks for 6. A count of 0 is passed on as 0, meaning no limit. The
              // wait must therefore stop once the count is reached, or the remainder would be 0
              // and lift the limit.
              s.readDataEvents(filter, events, count == 0 ? 0 : count - events.size(), time);
            };
            // The exception is held back, not passed on at once: otherwise the vector would be
            // destroyed during unwinding, dropping the layer's events with the interpreter lock
            // held.
            const std::exception_ptr failure = caught([&] {
              // No time-out: one read of what is there, or for some transports a wait for the count
              // without end, which is not sliced.
              if (timeout.value.count() == 0) {
                released([&] { readMore(timeout.value); });
              } else {
                // With a count of 0 the test never holds, so collected events do not end the wait
                // early.
                waitInSlices(timeout.value, readMore, [&] { return count != 0 && events.size() >= count; });
              }
            });
            // The layer's events go here, without the interpreter lock.
            released([&] {
              // A failed call gives Python no events, not even those from earlier slices: if the
              // third slice fails, what the first two brought is dropped here.
              if (failure) events.clear();
              for (auto& event : events) {
                // The assignment replaces the layer's event with a copy that Python may keep, and
                // drops this vector's share of the original. Empty pointers stay as they are.
                if (event) event = ownedEvent(*event);
              }
            });
            // Only now, with the layer's events gone and the interpreter lock back, may the
            // failure go on to Python.
            if (failure) std::rethrow_exception(failure);
            return eventList(events);
          },
          "read data events")
      .def(
          "poll",
          [](Subscriber& s, std::size_t count, Timeout timeout) {
            // Must be constructed before the first slice and live through the last one, since the
            // stop test asks it for an interruption each time.
            PollScope scope;
            // Running total over the slices: with a count of 5 and 2 events handled, the next
            // slice asks for 3. Unlike readDataEvents, a time-out of zero takes the same path as
            // the others.
            std::size_t polled = 0;
            waitInSlices(
                timeout.value,
                [&](std::chrono::milliseconds time) { polled += s.poll(count == 0 ? 0 : count - polled, time); },
                [&] {
                  // Comes before the count test, so an interruption is raised even when the same
                  // slice has reached the count.
                  scope.raiseInterruption();
                  return count != 0 && polled >= count;
                });
            return polled;
          },
          "synchronous poll for events");

  c.mrvSubscriber
      .def(
          "close", [](MrvSubscriber& s) { released([&] { s.close(); }); },
          "close MRV subscriber and release all resources")
      .def(
          "readMostRecent",
          [](MrvSubscriber& s, Timeout timeout) {
            // Each slice replaces the whole vector instead of adding to it, so a value is not
            // returned once per slice. The stop test is constantly false: values that are already
            // there do not shorten the wait.
            std::vector<std::shared_ptr<R>> latest;
            // Each slice sleeps, then reads: the last read is the one after the whole time-out.
            waitInSlices(
                timeout.value, [&](std::chrono::milliseconds time) { latest = s.readMostRecent(time); },
                [] { return false; });
            return latest;
          },
          "read most recent values");
}

}  // namespace detail

// Everything after the record's member accessors, in registration order.
template <class R>
void defineRecordClasses(RecordClasses<R>& classes) {
  // Runs after declareRecordClasses on purpose: pybind11 writes the signature of a method when it
  // is defined, and a type that is not registered by then would appear under its C++ name. With
  // the classes declared up front, these four steps may refer to one another's types.
  detail::defineRecordOperations(classes);
  detail::definePublishers(classes);
  detail::defineEventAndFilter(classes);
  detail::defineSubscribers(classes);
}

}  // namespace vantor::corla::python
