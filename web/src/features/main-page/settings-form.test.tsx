import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { getDefaultStore } from "jotai";
import { toast } from "sonner";
import { logsAtom } from "@/features/logs";
import {
  installFakeBridge,
  type CommandHandler,
} from "../../../test/fake-bridge";
import { SettingsForm } from "./settings-form";

const steps: string[] = [];
vi.mock("@/features/backups", () => ({
  BackupsPanel: () => null,
  backupShowFile: vi.fn(async () => {
    steps.push("backup");
  }),
}));
const { backupShowFile } = await import("@/features/backups");

type Stored = Partial<Record<"brevindel" | "qorv", string>>;

function settingsBridge(
  stored: Stored = {},
  overrides: Record<string, CommandHandler> = {},
) {
  return installFakeBridge({
    "plugin:autostart|is_enabled": () => false,
    "plugin:store|load": () => 1,
    "plugin:store|get": ({ key }: { key: keyof Stored }) =>
      key in stored ? [stored[key], true] : [null, false],
    "plugin:store|set": () => null,
    "plugin:store|save": () => null,
    "plugin:autostart|enable": () => null,
    ...overrides,
  });
}

const messages = () =>
  getDefaultStore()
    .get(logsAtom)
    .map((e) => e.message);
const storeWrites = (fake: ReturnType<typeof installFakeBridge>) =>
  fake.calls.filter((call) => call.cmd === "plugin:store|set");
const addressInput = () =>
  screen.getByRole("textbox", { name: "Brevindel IP Address" });

async function renderForm(fake: ReturnType<typeof installFakeBridge>) {
  const checkNow = vi.fn(async () => {
    steps.push(`check after: ${messages().join(", ")}`);
  });
  const syncNow = vi.fn(async () => {});
  render(<SettingsForm checkNow={checkNow} syncNow={syncNow} />);
  // The stored settings have arrived once both keys are read.
  await waitFor(() =>
    expect(
      fake.calls.filter((call) => call.cmd === "plugin:store|get"),
    ).toHaveLength(2),
  );
  return { checkNow, syncNow, user: userEvent.setup() };
}

describe("SettingsForm", () => {
  beforeEach(() => {
    steps.length = 0;
    getDefaultStore().set(logsAtom, []);
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(toast, "success").mockImplementation(() => 1);
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["192.168.0.2", true],
    ["0.0.0.0", true],
    ["255.255.255.255", true],
    ["192.168.000.2", false],
    ["01.2.3.4", false],
    ["256.1.1.1", false],
    ["1.2.3", false],
    ["1.2.3.4.5", false],
    ["1.2.3.4/24", false],
    ["::1", false],
    ["", false],
    [" 192.168.0.2", false],
    ["192.168.0.2 ", false],
  ])("Enter on %j: saved %s", async (address, valid) => {
    const fake = settingsBridge();
    const { user, checkNow } = await renderForm(fake);
    await user.click(addressInput());
    await user.keyboard(`${address}{Enter}`);
    if (valid) {
      await waitFor(() => expect(checkNow).toHaveBeenCalled());
      expect(storeWrites(fake)[0]?.args).toMatchObject({ value: address });
      expect(screen.queryByText("Invalid ip")).not.toBeInTheDocument();
    } else {
      expect(await screen.findByText("Invalid ip")).toBeVisible();
      expect(addressInput()).toHaveFocus();
      expect(addressInput()).toHaveAttribute("aria-invalid", "true");
      expect(addressInput()).toHaveAccessibleDescription(
        expect.stringContaining("Invalid ip"),
      );
      expect(screen.getByText("Brevindel IP Address")).toHaveClass(
        "data-[invalid=true]:text-destructive",
      );
      expect(screen.getByText("Brevindel IP Address")).toHaveAttribute(
        "data-invalid",
        "true",
      );
      expect(storeWrites(fake)).toEqual([]);
      expect(checkNow).not.toHaveBeenCalled();
    }
  });

  it("validates every change once submitted, before and after a save", async () => {
    const fake = settingsBridge();
    const { user, checkNow } = await renderForm(fake);
    await user.type(addressInput(), "1.2.3");
    expect(screen.queryByText("Invalid ip")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Submit" }));
    expect(await screen.findByText("Invalid ip")).toBeVisible();
    await user.type(addressInput(), ".4");
    expect(screen.queryByText("Invalid ip")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Submit" }));
    await waitFor(() => expect(checkNow).toHaveBeenCalledTimes(1));
    await user.type(addressInput(), "x");
    expect(await screen.findByText("Invalid ip")).toBeVisible();
  });

  it("saves, then logs, then checks", async () => {
    const fake = settingsBridge({ qorv: "/shows/main.qorv" });
    const { user, checkNow } = await renderForm(fake);
    const loaded = fake.calls.length;
    await user.type(addressInput(), "192.168.0.2");
    await user.click(
      screen.getByRole("checkbox", { name: "Autostart (recommended)" }),
    );
    await user.click(screen.getByRole("button", { name: "Submit" }));
    await waitFor(() => expect(checkNow).toHaveBeenCalledTimes(1));
    expect(fake.calls.slice(loaded).map((call) => call.cmd)).toEqual([
      "plugin:store|load",
      "plugin:store|set",
      "plugin:store|set",
      "plugin:store|save",
      "plugin:autostart|is_enabled",
      "plugin:autostart|enable",
    ]);
    expect(storeWrites(fake).map((call) => call.args)).toEqual([
      { rid: 1, key: "brevindel", value: "192.168.0.2" },
      { rid: 1, key: "qorv", value: "/shows/main.qorv" },
    ]);
    expect(steps).toEqual(["check after: Settings have been updated"]);
  });

  it("stops at a failed save: nothing logged, no check", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = settingsBridge(
      {},
      {
        "plugin:store|save": () =>
          Promise.reject("No space left on device (os error 28)"),
      },
    );
    const { user, checkNow } = await renderForm(fake);
    await user.type(addressInput(), "192.168.0.2{Enter}");
    await waitFor(() =>
      expect(error).toHaveBeenCalledWith(
        "No space left on device (os error 28)",
      ),
    );
    expect(messages()).toEqual([]);
    expect(checkNow).not.toHaveBeenCalled();
    expect(toast.success).not.toHaveBeenCalled();
  });

  it("replaces what was typed when the stored settings arrive late", async () => {
    let arrive!: () => void;
    const arrived = new Promise<void>((resolve) => (arrive = resolve));
    const fake = settingsBridge(
      {},
      {
        "plugin:autostart|is_enabled": () => arrived.then(() => true),
        "plugin:store|get": ({ key }: { key: string }) =>
          key === "brevindel" ? ["10.0.0.7", true] : ["/shows/main.qorv", true],
      },
    );
    render(<SettingsForm checkNow={vi.fn()} syncNow={vi.fn()} />);
    const user = userEvent.setup();
    await user.type(addressInput(), "192.168.0.99");
    expect(screen.getByText("No file selected")).toBeVisible();
    arrive();
    await waitFor(() => expect(addressInput()).toHaveValue("10.0.0.7"));
    expect(screen.getByText("/shows/main.qorv")).toBeVisible();
    expect(
      screen.getByRole("checkbox", { name: "Autostart (recommended)" }),
    ).toBeChecked();
    expect(fake.calls.map((call) => call.cmd)).not.toContain(
      "plugin:store|set",
    );
  });

  it("shows a picked show file and keeps it when the dialog is cancelled", async () => {
    const answers = ["/shows/new.qorv", null];
    const fake = settingsBridge(
      { qorv: "/shows/main.qorv" },
      { "plugin:dialog|open": () => answers.shift() },
    );
    const { user } = await renderForm(fake);
    const select = screen.getByRole("button", { name: "Select QORV File" });
    expect(screen.getByText("/shows/main.qorv")).toBeVisible();
    await user.click(select);
    expect(await screen.findByText("/shows/new.qorv")).toBeVisible();
    await user.click(select);
    await waitFor(() => expect(answers).toEqual([]));
    expect(screen.getByText("/shows/new.qorv")).toBeVisible();
    expect(
      fake.calls.find((call) => call.cmd === "plugin:dialog|open")?.args,
    ).toEqual({
      options: {
        directory: false,
        multiple: false,
        filters: [{ name: "QORV", extensions: ["qorv"] }],
        title: "Select QORV project file",
      },
    });
    expect(storeWrites(fake)).toEqual([]);
  });

  it("runs Check at once and Sync and Update Plugin only when confirmed", async () => {
    const fake = settingsBridge(
      {},
      {
        install_plugin: () => {
          steps.push("install");
          return null;
        },
      },
    );
    const { user, checkNow, syncNow } = await renderForm(fake);
    const button = (name: string) => screen.getByRole("button", { name });

    await user.click(button("Check"));
    expect(checkNow).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    for (const name of ["Sync", "Update Plugin"]) {
      await user.click(button(name));
      await user.click(button("Cancel"));
    }
    expect(syncNow).not.toHaveBeenCalled();
    expect(steps).toEqual(["check after: "]);

    await user.click(button("Sync"));
    expect(
      screen.getByRole("dialog", { name: "Sync with Brevindel" }),
    ).toHaveAccessibleDescription(
      "Are you sure you want to sync with Brevindel? This will write to the QORV file selected above. Ensure QORV is not running. A backup will be made prior to syncing.",
    );
    await user.click(button("Confirm"));
    expect(syncNow).toHaveBeenCalledTimes(1);

    await user.click(button("Update Plugin"));
    expect(
      screen.getByRole("dialog", { name: "Update Plugin" }),
    ).toHaveAccessibleDescription(
      "Are you sure you want to update the plugin? This will write to the QORV file selected above. Ensure QORV is not running. A backup will be made prior to updating.",
    );
    await user.click(button("Confirm"));
    await waitFor(() =>
      expect(steps).toEqual(["check after: ", "backup", "install"]),
    );
  });

  it("asks for no install when the backup fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.mocked(backupShowFile).mockRejectedValueOnce(
      "Failed to read file: No such file or directory (os error 2)",
    );
    const fake = settingsBridge();
    const { user } = await renderForm(fake);
    await user.click(screen.getByRole("button", { name: "Update Plugin" }));
    await user.click(screen.getByRole("button", { name: "Confirm" }));
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(fake.calls.map((call) => call.cmd)).not.toContain("install_plugin");
  });

  it("is reachable by Tab in reading order, labels tied to their controls", async () => {
    const fake = settingsBridge();
    const { user } = await renderForm(fake);
    const order = [
      addressInput(),
      screen.getByRole("button", { name: "Select QORV File" }),
      screen.getByRole("checkbox", { name: "Autostart (recommended)" }),
      screen.getByRole("button", { name: "Submit" }),
      screen.getByRole("button", { name: "Check" }),
      screen.getByRole("button", { name: "Sync" }),
      screen.getByRole("button", { name: "Update Plugin" }),
    ];
    for (const control of order) {
      await user.tab();
      expect(control).toHaveFocus();
    }
    expect(
      screen.getByRole("group", { name: "QORV Show File" }),
    ).toContainElement(order[1]);
    await user.click(screen.getByText("Autostart (recommended)"));
    expect(order[2]).toBeChecked();
    await user.click(screen.getByText("Brevindel IP Address"));
    expect(order[0]).toHaveFocus();
    expect(order[0]).toHaveAttribute("placeholder", "Ex. 192.168.0.2");
    expect(order[0]).toHaveAccessibleDescription(
      "The local IP address of your Brevindel server.",
    );
  });
});
