import { describe, expect, it } from "vitest";
import { settingsSchema } from "./schema";

function messages(input: unknown): Record<string, string> {
  const result = settingsSchema.safeParse(input);
  if (result.success) return {};
  return Object.fromEntries(
    result.error.issues.map((issue) => [issue.path.join("."), issue.message]),
  );
}

const valid = {
  brevindel: "192.168.0.2",
  qorv: "C:\\show.qorv",
  autostart: true,
};

describe("settingsSchema", () => {
  it.each([
    ["192.168.0.2", true],
    ["0.0.0.0", true],
    ["255.255.255.255", true],
    ["10.0.10.100", true],
    ["192.168.000.2", false],
    ["01.2.3.4", false],
    ["1.2.3.00", false],
    ["256.1.1.1", false],
    ["1.2.3.260", false],
    ["1.2.3", false],
    ["1.2.3.4.5", false],
    ["1.2.3.4/24", false],
    ["1..2.3", false],
    ["::1", false],
    ["", false],
    [" 1.2.3.4", false],
    ["1.2.3.4 ", false],
    ["1.2.3.4\n", false],
    ["١.2.3.4", false],
  ])("address %j passes: %s", (brevindel, passes) => {
    expect(messages({ ...valid, brevindel })).toEqual(
      passes ? {} : { brevindel: "Invalid ip" },
    );
  });

  it("accepts an empty show file and drops members it does not know", () => {
    expect(
      settingsSchema.parse({ ...valid, qorv: "", theme: "light" }),
    ).toEqual({ ...valid, qorv: "" });
  });

  it("gives every failing field its own message, wrong kinds included", () => {
    const found = messages({ brevindel: 3, qorv: null, autostart: "yes" });
    expect(Object.keys(found).sort()).toEqual([
      "autostart",
      "brevindel",
      "qorv",
    ]);
    expect(found.brevindel).not.toBe("Invalid ip");
    expect(found.brevindel).toMatch(/string/);
    expect(found.autostart).toMatch(/boolean/);
  });
});
