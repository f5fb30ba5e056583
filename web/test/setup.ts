import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, expect } from "vitest";
import { removeFakeBridge } from "./fake-bridge";

afterEach(() => {
  cleanup();
  const fake = removeFakeBridge();
  expect(fake?.unexpected ?? [], "commands the test did not expect").toEqual(
    [],
  );
});
