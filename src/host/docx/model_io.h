// .docx files in and out of the host's document model.
#pragma once

#include <filesystem>
#include <memory>

#include "host/docx/package.h"
#include "host/model.h"

namespace sonavel::platform {
class SettingsStore;
}

namespace sonavel::docx {

// Reads a .docx into a model. The package and its XML stay with the model
// (DocumentModel::readerData) for saveDocx. Throws DocxError.
std::shared_ptr<host::DocumentModel> loadDocx(const std::filesystem::path& file, PackageLimits limits = {});
std::shared_ptr<host::DocumentModel> loadDocxBytes(std::string bytes, std::string displayName = {},
                                                   PackageLimits limits = {});
// The same with the main text's model built on a second thread while the
// body is still being read when the main part has at least this many bytes
// (a long document; by default from 512 KiB).
std::shared_ptr<host::DocumentModel> loadDocxBytesModelWhileReading(std::string bytes, std::string displayName,
                                                                    PackageLimits limits, std::size_t fromBytes);

// The same for a document to be read rather than edited (a dump): the
// model is built a paragraph at a time as the package is inflated, and
// nothing of the XML is kept, so a long document takes little more memory
// than its model. Saving such a model still works: it reads the package
// again first.
std::shared_ptr<host::DocumentModel> loadDocxForReading(const std::filesystem::path& file, PackageLimits limits = {});
std::shared_ptr<host::DocumentModel> loadDocxBytesForReading(std::string bytes, std::string displayName = {},
                                                             PackageLimits limits = {});

// Emphasis a run's direct properties give, which the model does not hold
// but a view draws: w:b, w:i, w:u (other than "none"), w:strike or w:dstrike,
// w:vertAlign; a switch with w:val "0", "false" or "off" is off.
enum RunLook : std::uint8_t {
  kLookBold = 1,
  kLookItalic = 2,
  kLookUnderline = 4,
  kLookStrike = 8,
  kLookSuperscript = 16,
  kLookSubscript = 32,
};

// The emphasis (RunLook bits) of text whose format is `props`, for a view:
// what the run it was read from shows; 0 for text of a model not read from
// a .docx or made by editing without a run to copy.
std::uint8_t runLook(const host::DocumentModel& doc, long props);

// The format a view draws for text of format `f`: the model's, with the
// size and colour the styles give (the paragraph's style and the styles it
// is based on, the run's character style) where the run read sets none and
// no edit changed them; `look` gets the run's emphasis, styles included.
// Nothing of this is saved: the styles stay in the package.
host::Format shownFormat(const host::DocumentModel& doc, const host::Format& f, std::uint8_t& look);

struct SaveOptions {
  // Equation fields of the annotation layout as ruby (w:ruby) instead.
  bool ruby = false;
};

// The options the settings give: "注音标记输出" = 1 asks for ruby.
SaveOptions saveOptionsFrom(const platform::SettingsStore& settings);

// Writes the model as .docx: into the package it was read from (everything
// the model does not hold is kept), or into a new package when the model
// came from elsewhere. Nothing is written when it fails (DocxError).
void saveDocx(const host::DocumentModel& doc, const std::filesystem::path& file, const SaveOptions& options = {});
std::string saveDocxBytes(const host::DocumentModel& doc, const SaveOptions& options = {});

}  // namespace sonavel::docx
