import { describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { ConfirmDialog } from "./confirm-dialog";

function overlay(): Element {
  // The layer that covers the page behind the dialog.
  const layer = document.querySelector(".bg-black\\/50");
  if (!layer) throw new Error("no overlay");
  return layer;
}

const ways: {
  way: string;
  answer: (user: UserEvent) => Promise<void>;
  confirms: number;
  cancels: number;
  staysOpen?: boolean;
}[] = [
  {
    way: "Confirm",
    answer: (user) =>
      user.click(screen.getByRole("button", { name: "Confirm" })),
    confirms: 1,
    cancels: 0,
  },
  {
    way: "Cancel",
    answer: (user) =>
      user.click(screen.getByRole("button", { name: "Cancel" })),
    confirms: 0,
    cancels: 1,
  },
  {
    way: "the corner button",
    answer: (user) => user.click(screen.getByRole("button", { name: "Close" })),
    confirms: 0,
    cancels: 0,
  },
  {
    way: "Escape",
    answer: (user) => user.keyboard("{Escape}"),
    confirms: 0,
    cancels: 0,
  },
  {
    way: "a left click outside",
    answer: (user) => user.pointer({ keys: "[MouseLeft]", target: overlay() }),
    confirms: 0,
    cancels: 0,
  },
  {
    way: "a right click outside",
    answer: (user) => user.pointer({ keys: "[MouseRight]", target: overlay() }),
    confirms: 0,
    cancels: 0,
    staysOpen: true,
  },
];

describe("ConfirmDialog", () => {
  function renderDialog() {
    // The action never settles: the dialog must not wait for it.
    const onConfirm = vi.fn(() => new Promise<void>(() => {}));
    const onCancel = vi.fn();
    render(
      <ConfirmDialog
        title="Sync with Brevindel"
        description="Are you sure?"
        onConfirm={onConfirm}
        onCancel={onCancel}
      >
        <button type="button">Sync</button>
      </ConfirmDialog>,
    );
    return { onConfirm, onCancel, trigger: screen.getByText("Sync") };
  }

  it("shows nothing until its trigger is clicked", async () => {
    const user = userEvent.setup();
    const { trigger } = renderDialog();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await user.click(trigger);
    const dialog = screen.getByRole("dialog", { name: "Sync with Brevindel" });
    expect(dialog).toHaveAccessibleDescription("Are you sure?");
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
  });

  it.each(ways)(
    "$way: runs confirm $confirms, cancel $cancels times",
    async ({ answer, confirms, cancels, staysOpen }) => {
      const user = userEvent.setup();
      const { onConfirm, onCancel, trigger } = renderDialog();
      await user.click(trigger);
      await answer(user);
      expect(onConfirm).toHaveBeenCalledTimes(confirms);
      expect(onCancel).toHaveBeenCalledTimes(cancels);
      if (staysOpen) {
        expect(screen.getByRole("dialog")).toBeInTheDocument();
      } else {
        expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
        expect(trigger).toHaveFocus();
      }
    },
  );

  it("keeps Tab inside the open dialog", async () => {
    const user = userEvent.setup();
    const { trigger } = renderDialog();
    await user.click(trigger);
    const dialog = screen.getByRole("dialog");
    for (let step = 0; step < 5; step++) {
      await user.tab();
      expect(dialog).toContainElement(document.activeElement as HTMLElement);
    }
  });
});
