#pragma once

#include "image/Rect.h"

#include <QString>

#include <optional>
#include <vector>

// The --layers file: JSON, either a bare list of rectangles or an object
//     { "layers": [ [x, y, w, h], {"x": 0, "y": 0, "w": 100, "h": 50}, ... ],
//       "out": "pieces", "name": "{stem}_", "start": 1, "digits": 3 }
// whose export settings are all optional (the command line wins over them).
// A "name" with a folder part ('/', '\\' or "..") is refused: pieces stay in
// the output folder whatever the file says.
struct LayersFile {
    std::vector<Rect> rects;
    std::optional<QString> out;
    std::optional<QString> name;
    std::optional<int> start;
    std::optional<int> digits;

    // false with *error saying what and where when the file cannot be read
    // or is not such a list.
    bool Load(const QString& path, QString* error);
    bool Parse(const QByteArray& json, QString* error);
};
