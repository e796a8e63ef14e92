#pragma once

// A width and height in device-independent units.
struct UISize {
  float width = 0.0f;
  float height = 0.0f;

  friend bool operator==(const UISize&, const UISize&) = default;
};
