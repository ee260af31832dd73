/*
 * Turns the JSON text of an envelope or a manifest into one immutable record, in a streaming pass
 * that builds no tree. Read refuses some inputs up front, then the parser drives Reader: key notes
 * which field comes next, and the value callbacks check the value's kind against it and store it.
 * Fields gather in plain structs until the closing brace, where the record is built, so the order
 * of keys does not matter. Unknown keys are skipped with everything below them. A failure ends as
 * a JsonReadError carrying the first reason found.
 */
#include "manifest/json.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "platform/clock.h"

namespace KezaDistribution {
namespace {

using Keza::Core::JsonReadError;
using Json = nlohmann::json;

// The top-level object is level 1; level 65 is refused anywhere, also inside
// a value that is skipped.
constexpr int kMaxDepth = 64;

constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr std::int64_t kTicksPerDay = 1440 * kTicksPerMinute;
// 9999-12-31T23:59:59.9999999, the last instant of the calendar.
constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;

// ---- Date-time with offset -------------------------------------------------

bool IsLeapYear(int year) {
  // Century years are leap only when divisible by 400: 2000 is, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be known to lie in 1 to 12, because it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 0001-01-01 to the given date.
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Days that precede each month in a common year; the leap day is added separately from March on.
  static constexpr int kBefore[] = {0,   31,  59,  90,  120, 151,
                                    181, 212, 243, 273, 304, 334};
  const std::int64_t y = year - 1;
  // Whole years before this one, with their leap days. For 2024-03-01, y is 2023 and gives 738395
  // + 505 - 20 + 5 = 738885; March adds 59 + 1, the day adds 0, so the result is 738945.
  std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  days += kBefore[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0);
  return days + day - 1;
}

// A forward-only cursor over the text. Take and Digit leave the position alone when they fail, so
// a caller can try one character after another; Number may stop midway, so its failure has to end
// the parse.
class DateTimeScanner {
 public:
  explicit DateTimeScanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Take(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool Digit(int& value) {
    if (AtEnd() || text_[pos_] < '0' || text_[pos_] > '9') return false;
    value = text_[pos_++] - '0';
    return true;
  }
  // Exactly `count` ASCII digits.
  bool Number(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      int digit;
      if (!Digit(digit)) return false;
      value = value * 10 + digit;
    }
    return true;
  }

 private:
  // A view only: the scanned text must outlive the scanner.
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The shapes YYYY-MM-DD, YYYY-MM-DDThh:mm[:ss[.f{1,16}]] and the latter
// followed by "Z", or by a sign with hh or hh:mm. Without "Z" or an offset
// the value is local time of this machine.
bool ParseDateTimeOffset(std::string_view text, DateTimeOffset& result) {
  DateTimeScanner scan(text);
  int year, month, day;
  if (!scan.Number(4, year) || !scan.Take('-') || !scan.Number(2, month) ||
      !scan.Take('-') || !scan.Number(2, day))
    return false;
  // The month is tested before DaysInMonth runs, which keeps its table index in range. Year 0 is
  // refused because the tick count starts at year 1.
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;

  int hour = 0, minute = 0, second = 0;
  std::int64_t fraction = 0;
  bool hasOffset = false;
  int offsetMinutes = 0;
  // A bare date skips this block and stands for midnight local time. Hours and minutes are
  // required once "T" appears, and an offset is accepted only after them.
  if (!scan.AtEnd()) {
    if (!scan.Take('T') || !scan.Number(2, hour) || !scan.Take(':') ||
        !scan.Number(2, minute))
      return false;
    if (scan.Take(':')) {
      if (!scan.Number(2, second)) return false;
      if (scan.Take('.')) {
        // Up to 16 digits; the first seven count in 100-ns units.
        int digits = 0, digit;
        while (scan.Digit(digit)) {
          // Digits 8 to 16 are read but dropped, so the value is cut off, not rounded; a 17th
          // digit fails the parse.
          if (++digits > 16) return false;
          if (digits <= 7) fraction = fraction * 10 + digit;
        }
        if (digits == 0) return false;
        // Scales a short fraction to seven places: ".5" gives 5, then six multiplications make it
        // 5000000 ticks, half a second.
        for (int i = digits; i < 7; ++i) fraction *= 10;
      }
    }
    // Neither 24:00 nor a leap second written as 60 is accepted.
    if (hour > 23 || minute > 59 || second > 59) return false;
    if (scan.Take('Z')) {
      hasOffset = true;
    } else if (!scan.AtEnd()) {
      int sign;
      if (scan.Take('+')) {
        sign = 1;
      } else if (scan.Take('-')) {
        sign = -1;
      } else {
        return false;
      }
      int offsetHours, offsetRest = 0;
      if (!scan.Number(2, offsetHours)) return false;
      if (scan.Take(':') && !scan.Number(2, offsetRest)) return false;
      // Offsets reach from -14:00 to +14:00, both included.
      if (offsetHours > 14 || offsetRest > 59 ||
          (offsetHours == 14 && offsetRest != 0))
        return false;
      hasOffset = true;
      // The sign covers hours and minutes together, so "-00:30" gives -30 although its hour part
      // is zero.
      offsetMinutes = sign * (offsetHours * 60 + offsetRest);
    }
  }
  // Anything left over, such as a character after "Z", makes the whole text invalid.
  if (!scan.AtEnd()) return false;

  const std::int64_t local = DaysFromCivil(year, month, day) * kTicksPerDay +
                             (hour * 60 + minute) * kTicksPerMinute +
                             second * kTicksPerSecond + fraction;
  if (!hasOffset) offsetMinutes = Keza::Platform::LocalOffsetMinutes(local);
  // Local time runs ahead of UTC by the offset: 12:00+05:30 is 12:00 minus 330 minutes, or 06:30
  // UTC.
  const std::int64_t utc = local - offsetMinutes * kTicksPerMinute;
  // A valid local date can still leave the calendar once shifted: 0001-01-01T00:00+01:00 falls an
  // hour before tick 0.
  if (utc < 0 || utc > kMaxTicks) return false;
  result.utcTicks = utc;
  result.offsetMinutes = offsetMinutes;
  return true;
}

// ---- The document reader ---------------------------------------------------

enum class Document { kEnvelope, kManifest };

// Envelope, manifest and entry fields share one enumeration, so a single pending field can
// describe the next value whichever object is open.
enum class Field {
  kSkip,
  kPayload,
  kSignature,
  kSchemaVersion,
  kVersion,
  kLauncherFile,
  kLauncherSha256,
  kPackageSha256,
  kPackageBytes,
  kDownloadUrl,
  kExpiresAt,
  kFiles,
  kPath,
  kBytes,
  kSha256,
};

// What a field accepts, separate from which field it is; the value callbacks choose their checks
// by this.
enum class Kind { kSkip, kText, kInt32, kInt64, kDateTime, kFileList };

Kind KindOf(Field field) {
  switch (field) {
    case Field::kSkip:
      return Kind::kSkip;
    case Field::kSchemaVersion:
      return Kind::kInt32;
    case Field::kPackageBytes:
    case Field::kBytes:
      return Kind::kInt64;
    case Field::kExpiresAt:
      return Kind::kDateTime;
    case Field::kFiles:
      return Kind::kFileList;
    // Every field not named above is text. A new field of another kind needs its own case here, or
    // strings would be accepted for it.
    default:
      return Kind::kText;
  }
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return "a string or null";
    case Kind::kInt32:
      return "a 32-bit integer";
    case Kind::kInt64:
      return "a 64-bit integer";
    case Kind::kDateTime:
      return "a date-time string";
    case Kind::kFileList:
      return "an array of file entries or null";
    default:
      return "a value";
  }
}

// The objects of our own kinds; values skipped whole are only counted.
enum class Frame { kEnvelope, kManifest, kEntry, kFileList };

struct Lookup {
  std::string_view name;
  Field field;
};

constexpr Lookup kEnvelopeKeys[] = {{"Payload", Field::kPayload},
                                    {"Signature", Field::kSignature}};
constexpr Lookup kManifestKeys[] = {{"SchemaVersion", Field::kSchemaVersion},
                                    {"Version", Field::kVersion},
                                    {"LauncherFile", Field::kLauncherFile},
                                    {"LauncherSha256", Field::kLauncherSha256},
                                    {"PackageSha256", Field::kPackageSha256},
                                    {"PackageBytes", Field::kPackageBytes},
                                    {"DownloadUrl", Field::kDownloadUrl},
                                    {"ExpiresAt", Field::kExpiresAt},
                                    {"Files", Field::kFiles}};
constexpr Lookup kEntryKeys[] = {{"Path", Field::kPath},
                                 {"Bytes", Field::kBytes},
                                 {"Sha256", Field::kSha256}};

// The comparison is exact and case-sensitive, so "payload" does not match "Payload" and is skipped
// as unknown.
template <std::size_t N>
Field Find(const Lookup (&table)[N], std::string_view key) {
  for (const auto& entry : table)
    if (entry.name == key) return entry.field;
  return Field::kSkip;
}

// The records have const members and cannot be filled step by step, so values wait in these
// structs. A key that never appears keeps the default: an absent text, zero or a null list.
struct EnvelopeFields {
  Text payload;
  Text signature;
};

struct ManifestFields {
  std::int32_t schemaVersion = 0;
  Text version;
  Text launcherFile;
  Text launcherSha256;
  Text packageSha256;
  std::int64_t packageBytes = 0;
  Text downloadUrl;
  DateTimeOffset expiresAt;  // the earliest instant, at offset +00:00
  PackageFileListPtr files;
};

struct EntryFields {
  Text path;
  std::int64_t bytes = 0;
  Text sha256;
};

// Follows the parser with a stack of open objects and lists plus a counter for skipped values.
// Each callback returns true to go on and false to stop the parse at once. While skipping_ is not
// zero, values are ignored and only the nesting is tracked. A Reader serves one document, since
// nothing resets its state.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  explicit Reader(Document document) : document_(document) {}

  bool null() override {
    if (skipping_ != 0) return true;
    if (frames_.empty()) {
      rootIsNull = true;
      return true;
    }
    // This test must precede any use of pending_, which does not describe list elements: at the
    // first one it still says kFiles, and a null would be taken for the list itself. The null
    // pointer keeps the element's position.
    if (frames_.back() == Frame::kFileList) {
      list_.push_back(nullptr);
      return true;
    }
    switch (KindOf(pending_)) {
      case Kind::kSkip:
        return true;
      case Kind::kText:
        return StoreText(std::nullopt);
      case Kind::kFileList:
        manifest_.files = nullptr;
        return true;
      // Integers and date-times have no absent form, so null is an error for them, while a missing
      // key simply leaves the default.
      default:
        return WrongKind("null");
    }
  }

  bool boolean(bool) override { return Scalar("a boolean"); }

  // The parser sends negative integers here and the others to number_unsigned.
  bool number_integer(number_integer_t value) override {
    if (skipping_ != 0) return true;
    if (!InObjectField()) return Scalar("a number");
    const Kind kind = KindOf(pending_);
    if (kind == Kind::kInt32) {
      // Checked before StoreInteger narrows the value: -2147483649 is reported instead of wrapping
      // to a positive number.
      if (value < std::numeric_limits<std::int32_t>::min() ||
          value > std::numeric_limits<std::int32_t>::max())
        return OutOfRange();
      return StoreInteger(value);
    }
    if (kind == Kind::kInt64) return StoreInteger(value);
    return Scalar("a number");
  }

  bool number_unsigned(number_unsigned_t value) override {
    if (skipping_ != 0) return true;
    if (!InObjectField()) return Scalar("a number");
    const Kind kind = KindOf(pending_);
    if (kind == Kind::kInt32 || kind == Kind::kInt64) {
      const std::uint64_t limit =
          kind == Kind::kInt32 ? static_cast<std::uint64_t>(
                                     std::numeric_limits<std::int32_t>::max())
                               : static_cast<std::uint64_t>(
                                     std::numeric_limits<std::int64_t>::max());
      // The comparison is made unsigned, before the cast. 9223372036854775808 would turn negative
      // if cast first; for a 32-bit field the first refused value is 2147483648.
      if (value > limit) return OutOfRange();
      return StoreInteger(static_cast<std::int64_t>(value));
    }
    return Scalar("a number");
  }

  // The lexer reports a number here when it has a fraction or an exponent,
  // or when its digits do not fit 64 bits: the raw text tells which.
  bool number_float(number_float_t, const string_t& raw) override {
    if (skipping_ != 0) return true;
    if (!InObjectField()) return Scalar("a number");
    const Kind kind = KindOf(pending_);
    if (kind == Kind::kInt32 || kind == Kind::kInt64) {
      // 1.0 and 1e3 are refused here even though their values are whole; a long run of plain
      // digits goes on to the range error.
      if (raw.find_first_of(".eE") != string_t::npos)
        return Fail("the value of \"" + FieldPath() + "\" (" + raw +
                    ") is not an integer: it has a fraction or an exponent.");
      return OutOfRange();
    }
    return Scalar("a number");
  }

  bool string(string_t& value) override {
    if (skipping_ != 0) return true;
    if (!InObjectField()) return Scalar("a string");
    switch (KindOf(pending_)) {
      case Kind::kSkip:
        return true;
      case Kind::kText:
        // The string belongs to the parser's token buffer, and the SAX interface allows moving it
        // out.
        return StoreText(std::move(value));
      case Kind::kDateTime: {
        DateTimeOffset parsed;
        if (!ParseDateTimeOffset(value, parsed))
          return Fail("the value of \"" + FieldPath() +
                      "\" is not a valid date-time: \"" + value + "\".");
        manifest_.expiresAt = parsed;
        return true;
      }
      default:
        return WrongKind("a string");
    }
  }

  bool binary(binary_t&) override { return Fail("binary values are no JSON."); }

  bool start_object(std::size_t) override {
    // Depth is counted before the skip test so that skipped values obey the limit too.
    if (!Deeper()) return false;
    if (skipping_ != 0) {
      ++skipping_;
      return true;
    }
    if (frames_.empty()) {
      frames_.push_back(document_ == Document::kEnvelope ? Frame::kEnvelope
                                                         : Frame::kManifest);
      pending_ = Field::kSkip;
      return true;
    }
    if (frames_.back() == Frame::kFileList) {
      // Starts every entry from defaults; otherwise an entry without "Bytes" would inherit the
      // number of the one before it.
      entry_ = EntryFields{};
      frames_.push_back(Frame::kEntry);
      pending_ = Field::kSkip;
      return true;
    }
    if (pending_ == Field::kSkip) {
      // The skipped object counts as its own first level. For {"a":[{}]} under an unknown key the
      // counter goes 1, 2, 3 and back to 0, where normal reading resumes.
      skipping_ = 1;
      return true;
    }
    return WrongKind("an object");
  }

  // A repeated key is not an error: its later value overwrites the earlier one, but each
  // occurrence must still be of the right kind.
  bool key(string_t& name) override {
    if (skipping_ != 0) return true;
    switch (frames_.back()) {
      case Frame::kEnvelope:
        pending_ = Find(kEnvelopeKeys, name);
        break;
      case Frame::kManifest:
        pending_ = Find(kManifestKeys, name);
        break;
      case Frame::kEntry:
        pending_ = Find(kEntryKeys, name);
        break;
      case Frame::kFileList:
        break;
    }
    return true;
  }

  bool end_object() override {
    // Undoes the increment made by Deeper, in skipped values as well.
    --depth_;
    if (skipping_ != 0) {
      --skipping_;
      return true;
    }
    const Frame frame = frames_.back();
    frames_.pop_back();
    switch (frame) {
      case Frame::kEnvelope:
        // The record exists before the parser has seen the end of the input. If something follows
        // the closing brace, Read throws and the record is never handed out.
        envelope = std::make_shared<const SignedManifest>(
            std::move(envelope_.payload), std::move(envelope_.signature));
        break;
      case Frame::kManifest:
        manifest = std::make_shared<const LauncherManifest>(
            manifest_.schemaVersion, std::move(manifest_.version),
            std::move(manifest_.launcherFile),
            std::move(manifest_.launcherSha256),
            std::move(manifest_.packageSha256), manifest_.packageBytes,
            std::move(manifest_.downloadUrl), manifest_.expiresAt,
            std::move(manifest_.files));
        break;
      case Frame::kEntry:
        // Entries join the list as they close, so the list keeps document order.
        list_.push_back(std::make_shared<const LauncherPackageFile>(
            std::move(entry_.path), entry_.bytes, std::move(entry_.sha256)));
        pending_ = Field::kSkip;
        break;
      case Frame::kFileList:
        break;
    }
    return true;
  }

  bool start_array(std::size_t) override {
    if (!Deeper()) return false;
    if (skipping_ != 0) {
      ++skipping_;
      return true;
    }
    // Refuses an array at the top level and an array placed directly inside "Files".
    if (!InObjectField()) return Scalar("an array");
    if (pending_ == Field::kSkip) {
      skipping_ = 1;
      return true;
    }
    if (pending_ == Field::kFiles) {
      // A second "Files" key starts from an empty list, so its entries replace the earlier ones.
      list_.clear();
      frames_.push_back(Frame::kFileList);
      return true;
    }
    return WrongKind("an array");
  }

  bool end_array() override {
    --depth_;
    if (skipping_ != 0) {
      --skipping_;
      return true;
    }
    frames_.pop_back();  // the file list: nothing else opens a frame here
    // Each array becomes a newly allocated list, which matters because manifests compare their
    // lists by pointer.
    manifest_.files = std::make_shared<const PackageFileList>(std::move(list_));
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    list_.clear();
    pending_ = Field::kFiles;
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string message = error.what();
    // The tag is removed only when the message opens with "[" and a closing "] " is found;
    // otherwise the text stays whole.
    const std::size_t tag = message.find("] ");
    if (!message.empty() && message[0] == '[' && tag != std::string::npos)
      message.erase(0, tag + 2);
    // The quoted token may hold the very bytes that are not UTF-8.
    return Fail(Keza::Core::EncodeUtf8(Keza::Core::DecodeUtf8(message)));
  }

  // These four are the results, read once the parse has returned. The two record pointers count
  // only if it succeeded.
  std::string error;
  SignedManifestPtr envelope;
  ManifestPtr manifest;
  bool rootIsNull = false;

 private:
  bool Fail(std::string message) {
    // Keeps the first reason. The false result lets a callback report and stop in one return
    // statement.
    if (error.empty()) error = std::move(message);
    return false;
  }

  bool Deeper() {
    if (++depth_ > kMaxDepth)
      return Fail("objects and arrays nest deeper than 64 levels.");
    return true;
  }

  // True when the value being read fills a field of one of our objects.
  bool InObjectField() const {
    return !frames_.empty() && frames_.back() != Frame::kFileList;
  }

  // A value other than null, an object or an array where it is not wanted,
  // or where a field of another kind is read.
  bool Scalar(const char* what) {
    // The boolean callback relies on this test, having none of its own.
    if (skipping_ != 0) return true;
    if (frames_.empty())
      return Fail(std::string("the top-level value is ") + what +
                  "; it must be an object or null.");
    if (frames_.back() == Frame::kFileList)
      return Fail("an element of \"Files\" is " + std::string(what) +
                  "; it must be a file entry object or null.");
    // An unknown key may hold any scalar.
    if (pending_ == Field::kSkip) return true;
    return WrongKind(what);
  }

  bool WrongKind(const char* what) {
    return Fail("the value of \"" + FieldPath() + "\" is " + what +
                "; it must be " + KindName(KindOf(pending_)) + ".");
  }

  bool OutOfRange() {
    return Fail("the value of \"" + FieldPath() + "\" is out of the range of " +
                KindName(KindOf(pending_)) + ".");
  }

  // Names the pending field for messages, so it is meaningful only while a known field is being
  // read.
  std::string FieldPath() const {
    std::string name;
    switch (pending_) {
      case Field::kPayload:
        return "Payload";
      case Field::kSignature:
        return "Signature";
      case Field::kPath:
        name = "Path";
        break;
      case Field::kBytes:
        name = "Bytes";
        break;
      case Field::kSha256:
        name = "Sha256";
        break;
      default:
        for (const auto& entry : kManifestKeys)
          if (entry.field == pending_) return std::string(entry.name);
        return "?";
    }
    // The open entry is not in the list yet, so the size is its zero-based index: in the third
    // element this gives "Files[2].Path". Null elements count too.
    return "Files[" + std::to_string(list_.size()) + "]." + name;
  }

  // Callers get here only for fields whose kind is text. A text field added without a case below
  // would be dropped with no error.
  bool StoreText(Text value) {
    switch (pending_) {
      case Field::kPayload:
        envelope_.payload = std::move(value);
        break;
      case Field::kSignature:
        envelope_.signature = std::move(value);
        break;
      case Field::kVersion:
        manifest_.version = std::move(value);
        break;
      case Field::kLauncherFile:
        manifest_.launcherFile = std::move(value);
        break;
      case Field::kLauncherSha256:
        manifest_.launcherSha256 = std::move(value);
        break;
      case Field::kPackageSha256:
        manifest_.packageSha256 = std::move(value);
        break;
      case Field::kDownloadUrl:
        manifest_.downloadUrl = std::move(value);
        break;
      case Field::kPath:
        entry_.path = std::move(value);
        break;
      case Field::kSha256:
        entry_.sha256 = std::move(value);
        break;
      default:
        break;
    }
    return true;
  }

  bool StoreInteger(std::int64_t value) {
    switch (pending_) {
      case Field::kSchemaVersion:
        // The callers have already checked the 32-bit range, so this cast loses nothing.
        manifest_.schemaVersion = static_cast<std::int32_t>(value);
        break;
      case Field::kPackageBytes:
        manifest_.packageBytes = value;
        break;
      case Field::kBytes:
        entry_.bytes = value;
        break;
      default:
        break;
    }
    return true;
  }

  const Document document_;
  std::vector<Frame> frames_;
  // Outside a callback this equals the number of frames plus skipping_, since each opening adds to
  // one of the two and each closing takes from the same one.
  int depth_ = 0;
  int skipping_ = 0;  // levels open inside a value that is skipped
  // Set by key, and valid only while an envelope, manifest or entry is on top of the stack.
  Field pending_ = Field::kSkip;
  EnvelopeFields envelope_;
  ManifestFields manifest_;
  EntryFields entry_;
  PackageFileList list_;
};

void Read(std::string_view document, Reader& reader, const char* what) {
  // Always throws, so no code after a call to it runs.
  const auto fail = [&](const std::string& reason) {
    throw JsonReadError(std::string("The ") + what +
                        " is not a valid JSON document: " + reason);
  };
  // The parser would skip a byte-order mark on its own; the documents must
  // begin with a value.
  if (document.substr(0, 3) == "\xEF\xBB\xBF")
    fail("it begins with a byte-order mark.");
  // The parser also takes a NUL byte for the end of the input, which would
  // let anything follow it; JSON has no place for one outside an escape.
  if (document.find('\0') != std::string_view::npos)
    fail("it contains a NUL byte.");
  // Strict mode demands that the input end after the first value, and comments count as syntax
  // errors.
  const bool ok = Json::sax_parse(document.begin(), document.end(), &reader,
                                  Json::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/false);
  if (!ok) fail(reader.error.empty() ? "it could not be read." : reader.error);
}

}  // namespace

SignedManifestPtr LauncherManifestJson::SignedManifest(
    std::string_view document) {
  Reader reader(Document::kEnvelope);
  Read(document, reader, "signed manifest envelope");
  // After a successful read the top level was either null or an object whose end set the record,
  // so a null result always means the literal null.
  return reader.rootIsNull ? nullptr : reader.envelope;
}

ManifestPtr LauncherManifestJson::LauncherManifest(std::string_view document) {
  Reader reader(Document::kManifest);
  Read(document, reader, "launcher manifest");
  return reader.rootIsNull ? nullptr : reader.manifest;
}

}  // namespace KezaDistribution
