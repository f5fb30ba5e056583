import { processRestart, updaterCheck } from "@/lib/bridge";

// Checks once more, so that a release withdrawn since the offer is not
// installed, then downloads, verifies and installs it, and restarts. The
// install ends the program where it succeeds, so the last two steps are
// reached only where an installer leaves the program running.
export async function installUpdate(
  addLog: (message: string) => void,
): Promise<void> {
  const update = await updaterCheck();
  if (!update) return;
  let downloaded = 0;
  let contentLength = 0;
  await update.downloadAndInstall((event) => {
    switch (event.event) {
      case "Started":
        contentLength = event.data.contentLength ?? 0;
        addLog("Downloading update...");
        break;
      case "Progress":
        downloaded += event.data.chunkLength;
        console.log(`downloaded ${downloaded} from ${contentLength}`);
        break;
      case "Finished":
        addLog("Download finished. Installing...");
        break;
    }
  });
  addLog("Update installed successfully, relaunching...");
  await processRestart();
}
