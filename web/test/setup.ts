import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, expect } from "vitest";
import { removeFakeBridge } from "./fake-bridge";

// jsdom has no media queries; the toast library asks for the system's colour
// preference. Answer "light", the preference of a desktop that states none.
if (typeof window !== "undefined" && !window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

// Nor pointer capture, which the toasts take on a press (for swiping).
if (typeof Element !== "undefined") {
  for (const name of ["setPointerCapture", "releasePointerCapture"] as const) {
    Element.prototype[name] ??= () => {};
  }
  Element.prototype.hasPointerCapture ??= () => false;
}

// Nor layout: the checkbox measures itself for its form input.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

afterEach(() => {
  cleanup();
  const fake = removeFakeBridge();
  expect(fake?.unexpected ?? [], "commands the test did not expect").toEqual(
    [],
  );
});
