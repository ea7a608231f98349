// The native half of the package klystron.

#include <pybind11/pybind11.h>

#include <string>

#include "Bindings.h"
#include "i18n/Translate.h"

namespace py = pybind11;

PYBIND11_MODULE(_core, module) {
    module.doc() =
        "The calculation, the parameter file and the renderer of the klystron bunching "
        "calculator (the package klystron re-exports them).";
    // The project's version, as klystron-batch --version prints it.
    module.attr("__version__") = KLYSTRON_VERSION;
    // The program's language for the package's own messages (klystron/__init__.py
    // writes them in Russian inside _tr("…"), as the C++ sources do inside Tr).
    module.def("_tr", [](const std::string& text) { return std::string(Tr(text.c_str())); },
               py::arg("text"), "The text in the current language (the catalogue's English, or itself).");
    module.def("_trn",
               [](const std::string& one, const std::string& few, const std::string& many, long long n) {
                   return std::string(TrN(one.c_str(), few.c_str(), many.c_str(), n));
               },
               py::arg("one"), py::arg("few"), py::arg("many"), py::arg("n"),
               "The form of a text with a count n in the current language.");
    module.def("_language", [] { return CurrentLanguage() == Language::English ? "en" : "ru"; },
               "The language of the module's messages: 'ru' or 'en'.");
    module.def("_set_language",
               [](const std::string& language) {
                   if (language != "ru" && language != "en")
                       throw py::value_error(Tr("язык должен быть 'ru' или 'en', а не '") + language + "'");
                   SetLanguage(language == "en" ? Language::English : Language::Russian);
               },
               py::arg("language"), "Replaces the language chosen from the environment (tests).");
    klystron_python::BindParams(module);
    klystron_python::BindRun(module);
    klystron_python::BindRender(module);
    klystron_python::BindTube(module);
    klystron_python::BindExplore(module);
}
