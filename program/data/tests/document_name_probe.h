// Names a document as the documents' home does once it holds a file's data,
// for the tests of the data layer and of the windows that show a name
// without the home.
#pragma once

#include <string>

#include "program/data/gps_data.h"

namespace ktv {

struct DocumentNameProbe {
    static void Name(GPSData& document, const std::string& file) { document.SetFileName(file); }
};

}  // namespace ktv
