// fenetre.bin: the last window placement, the 44-byte window-placement record of Windows,
// little-endian. Both hosts read and write the same record.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "shell/geometry.h"

namespace ixo {

inline constexpr std::uint32_t kPlacementLength = 44;
inline constexpr std::uint32_t kShowNormal = 1;
inline constexpr std::uint32_t kShowMinimized = 2;  // "shown minimised"
inline constexpr std::uint32_t kShowMaximized = 3;
inline constexpr std::uint32_t kShowMinimize = 6;
inline constexpr std::uint32_t kShowLast = 11;  // SW_FORCEMINIMIZE, the highest show command

struct WindowPlacement {
  std::uint32_t length = kPlacementLength;
  std::uint32_t flags = 0;
  std::uint32_t showCmd = kShowNormal;
  Point minPosition;
  Point maxPosition;
  Rect normalPosition;  // workspace coordinates
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

std::array<std::uint8_t, kPlacementLength> encodePlacement(const WindowPlacement& placement);
WindowPlacement decodePlacement(const std::array<std::uint8_t, kPlacementLength>& bytes);

// True when some monitor that exists now overlaps the rectangle (no fall-back to the nearest).
using MonitorLookup = std::function<bool(const Rect& rect)>;

// The show command a saved placement is restored with: a minimised one (2 or 6), hidden (0) or
// one that is no show command at all (above 11) comes back as normal (1); the others stay.
std::uint32_t restoredShowCommand(std::uint32_t saved);

// Reads the placement to restore. Empty when the file is missing or shorter than 44 bytes, its
// length field is not 44, or its normal rectangle lies on no monitor. The show command is
// restoredShowCommand's.
std::optional<WindowPlacement> readPlacementFile(const std::filesystem::path& file,
                                                 const MonitorLookup& onSomeMonitor);

// Creates or replaces the file with the 44 bytes (length field forced to 44). False on failure.
bool writePlacementFile(const std::filesystem::path& file, const WindowPlacement& placement);

}  // namespace ixo
