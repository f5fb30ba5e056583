import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { toast } from "sonner";
import { ToastArea } from ".";

describe("ToastArea", () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<ToastArea />);
  });
  afterEach(() => {
    act(() => toast.dismiss());
    vi.useRealTimers();
  });

  const elapse = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it.each([
    { given: undefined, lasts: 4000 },
    { given: 10000, lasts: 10000 },
  ])("a toast given $given ms stays $lasts ms", async ({ given, lasts }) => {
    // The clock moves only when told to, so a busy machine cannot eat into
    // the margin between the checks.
    vi.useFakeTimers({ shouldAdvanceTime: false });
    act(() => {
      toast.success("Settings saved successfully", { duration: given });
    });
    await elapse(0);
    expect(screen.getByText("Settings saved successfully")).toBeVisible();
    await elapse(lasts - 100);
    expect(screen.getByText("Settings saved successfully")).toBeInTheDocument();
    await elapse(600);
    expect(
      screen.queryByText("Settings saved successfully"),
    ).not.toBeInTheDocument();
  });

  it("closes a toast at once when its action is clicked, even if the action fails", async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const failure = Promise.reject("Command install_plugin failed");
    failure.catch(() => {});
    const onClick = vi.fn(() => failure);
    act(() => {
      toast("Plugin is out of date. Please update now.", {
        duration: 10000,
        action: { label: "Update Plugin", onClick },
      });
    });
    await user.click(
      await screen.findByRole("button", { name: "Update Plugin" }),
    );
    expect(onClick).toHaveBeenCalledTimes(1);
    await elapse(300);
    expect(
      screen.queryByText("Plugin is out of date. Please update now."),
    ).not.toBeInTheDocument();
  });

  it("shows the three newest toasts in the palette's colours", async () => {
    act(() => {
      for (const n of [1, 2, 3, 4]) toast(`toast ${n}`);
    });
    await screen.findByText("toast 4");
    const host = document.querySelector("[data-sonner-toaster]")!;
    expect(host).toHaveClass("toaster", "group");
    expect(host.getAttribute("data-y-position")).toBe("bottom");
    expect(host.getAttribute("data-x-position")).toBe("right");
    expect((host as HTMLElement).style.getPropertyValue("--normal-bg")).toBe(
      "var(--popover)",
    );
    const shown = [...host.querySelectorAll("[data-sonner-toast]")].filter(
      (item) => item.getAttribute("data-visible") === "true",
    );
    expect(shown.map((item) => item.textContent)).toEqual([
      "toast 4",
      "toast 3",
      "toast 2",
    ]);
  });
});
