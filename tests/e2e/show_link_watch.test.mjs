// A show kept in another folder and linked into place is watched where the
// link leads: an edit through the link or of the file itself sets off a
// background check, and so does an edit of the file that the link is
// pointed at later.
import { test } from "node:test";
import { mkdirSync, renameSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { sleep, waitFor } from "./harness.mjs";
import { showFixture } from "./show-fixture.mjs";

// A loopback address that nothing else here binds on port 8000.
const page = showFixture({
  brevindelAddress: "127.83.0.12",
  showText: "{}",
  watched: true,
  linked: true,
});
const limit = { timeout: 120000 };

const CHECK = "/gamecontrol/qorv/check";
const checkedAfter = async (text, what) => {
  await waitFor(() => page.requestsTo(CHECK).some((r) => r.body === text), {
    what,
  });
};

test(
  "edits of the file the show's link leads to set off checks",
  limit,
  async () => {
    // The watch starts a second after the page; the check at start ends first.
    await waitFor(async () => (await page.logLines()).length >= 2, {
      what: "the check at start",
    });
    await sleep(2000);

    for (const [how, path] of [
      ["through the link", page.show],
      ["of the file itself", page.linkedShow],
    ]) {
      await page.clearPage();
      writeFileSync(path, JSON.stringify({ edited: how }));
      await checkedAfter(
        JSON.stringify({ edited: how }),
        `a check after an edit ${how}`,
      );
    }

    // Pointed elsewhere at once, as `ln -sfn` does: a new link renamed over.
    const elsewhere = join(page.home.home, "drive2", "Other.qorv");
    mkdirSync(dirname(elsewhere));
    writeFileSync(elsewhere, '{"show": "elsewhere"}');
    await page.clearPage();
    const next = join(page.showFolder, ".Main.Show.qorv.new");
    symlinkSync(elsewhere, next);
    renameSync(next, page.show);
    await checkedAfter(
      '{"show": "elsewhere"}',
      "a check after the link is pointed elsewhere",
    );

    await page.clearPage();
    writeFileSync(elsewhere, '{"edited": "where the link leads now"}');
    await checkedAfter(
      '{"edited": "where the link leads now"}',
      "a check after an edit of the file the link leads to now",
    );
  },
);
