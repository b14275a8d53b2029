#pragma once

#include <cstdint>
#include <string>

namespace vorlix {

// A version × 100 as every text shows it: the value / 100 with two decimals ("2.16"), rounded as printf's
// "%.02f" rounds, and always with a decimal point whatever the C library's locale says.
std::string VersionNumber(uint32_t versionX100);

// "2.16", with " beta 3" when the beta number is not 0.
std::string FormatVersion(uint16_t versionX100, uint16_t beta);

// The record a dialog holds before any normal-mode query has answered; the confirmation then shows it as it
// decodes ("231.30 beta23130").
inline constexpr uint32_t VERSION_UNSET = 0x5A5A5A5A;

// The receiver's version record as GET_INFO reports it in bytes 4-7 of its data: bits 0-15 the version × 100,
// bits 16-30 the beta number (0 for a release). Bit 31 means nothing and is cleared on construction, so that
// the raw value (the command line's `version_record`) never carries it.
//
// The one decoding of the record: every front end formats it, compares it with a file and reads its beta
// here; it is made where GET_INFO is read (QueryInfo).
class VersionRecord {
  public:
    constexpr VersionRecord() = default;
    // The 32-bit field as it came over the wire, or a record kept as its raw value.
    constexpr explicit VersionRecord(uint32_t field) : m_raw(field & 0x7FFFFFFF) {}

    constexpr uint32_t Raw() const { return m_raw; }
    constexpr uint16_t VersionX100() const { return static_cast<uint16_t>(m_raw & 0xFFFF); }
    constexpr uint16_t Beta() const { return static_cast<uint16_t>((m_raw >> 16) & 0x7FFF); }

    // Whether the receiver holds exactly this version and beta (a file's).
    constexpr bool Is(uint16_t versionX100, uint16_t beta) const {
        return VersionX100() == versionX100 && Beta() == beta;
    }
    // Orders the record against a version and beta (a file's): below 0 when the receiver's is older, 0 when
    // they are the same, above 0 when it is newer. Within one version every beta comes before the release
    // (beta 0).
    int Compare(uint16_t versionX100, uint16_t beta) const;

    // "2.16" (VersionNumber of the version alone).
    std::string Number() const { return VersionNumber(VersionX100()); }
    // "2.16 beta 3" (FormatVersion).
    std::string Text() const { return FormatVersion(VersionX100(), Beta()); }

    constexpr bool operator==(const VersionRecord&) const = default;

  private:
    uint32_t m_raw = VERSION_UNSET;
};

}  // namespace vorlix
