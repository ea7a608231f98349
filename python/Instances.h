#pragma once
// Instances of the module's classes hold a valid value from the moment they
// exist.  pybind11 leaves the value of a new instance unconstructed until an
// __init__ runs, so T.__new__(T), a subclass that skips __init__ and pickle's
// reconstruction (protocols 0 and 1 abort the interpreter) would meet
// uninitialised memory.  Here __new__ constructs the value at once (Make()),
// and __init__ and __setstate__ assign to it.

#include <pybind11/pybind11.h>

#include <exception>
#include <new>

namespace klystron_python {

namespace py = pybind11;

template <typename T, T (*Make)()>
PyObject* NewHoldingValue(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = py::detail::make_new_instance(type);
    if (self == nullptr)
        return nullptr;
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    py::detail::value_and_holder holder =
        instance->get_value_and_holder(py::detail::get_type_info(typeid(T)));
    try {
        holder.value_ptr() = new T(Make());
    } catch (const std::bad_alloc&) {
        Py_DECREF(self);
        PyErr_NoMemory();
        return nullptr;
    } catch (const py::error_already_set& error) {
        Py_DECREF(self);
        py::error_already_set(error).restore();
        return nullptr;
    } catch (const std::exception& error) {
        Py_DECREF(self);
        PyErr_SetString(PyExc_RuntimeError, error.what());
        return nullptr;
    }
    holder.type->init_instance(instance, nullptr);  // registers it and makes its holder
    return self;
}

// The class option that makes __new__ construct the value.
template <typename T, T (*Make)()>
py::custom_type_setup ValueOnNew() {
    return py::custom_type_setup(
        [](PyHeapTypeObject* heap) { heap->ht_type.tp_new = &NewHoldingValue<T, Make>; });
}

// Sets cls.__init__ (or __setstate__) to a bound method that assigns to the
// value: pybind11 takes a method of that name for a constructor and skips it
// on an instance that holds a value already, so the method is bound under
// another name (bound) first.
inline void AliasMethod(py::handle cls, const char* name, const char* bound) {
    py::setattr(cls, name, cls.attr(bound));
    py::delattr(cls, bound);
}

// __reduce_ex__ for every protocol: copyreg.__newobj__(cls) (our __new__)
// then __setstate__(__getstate__()).
inline void BindReduce(py::handle cls) {
    py::setattr(cls, "__reduce_ex__", py::cpp_function(
                                          [](py::handle self, int) {
                                              return py::make_tuple(
                                                  py::module_::import("copyreg").attr("__newobj__"),
                                                  py::make_tuple(py::type::of(self)),
                                                  self.attr("__getstate__")());
                                          },
                                          py::is_method(cls), py::arg("protocol")));
}

}  // namespace klystron_python
