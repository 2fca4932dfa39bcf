// Small PDF files written byte by byte (the application's first page for poppler, the tests' and
// benchmarks' documents): the objects given, numbered from 1 (the first is the catalogue), with the
// cross-reference table and trailer worked out here.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pdf_objects {

inline std::string PdfOfObjects(const std::vector<std::string> &objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
}

}  // namespace pdf_objects
