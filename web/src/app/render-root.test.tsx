import { act } from "react";
import { describe, expect, it } from "vitest";
import { renderRoot } from "./render-root";

describe("renderRoot", () => {
  it("mounts the main page into #root in the dark palette", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => renderRoot());
    expect(document.documentElement).toHaveClass("dark");
    expect(document.querySelector("#root main")).toBeInTheDocument();
  });
});
