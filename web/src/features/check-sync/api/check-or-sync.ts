import { httpFetch, readFile, writeFile } from "@/lib/bridge";
import { openSettingsStore } from "@/features/settings";
import { backupShowFile } from "@/features/backups";
import {
  NOT_SET,
  UNABLE_TO_CONNECT,
  UNABLE_TO_WRITE,
  type CheckResult,
} from "./check-result";
import { serverUrl } from "./server-url";
import { PROGRAM_FACTS } from "@/lib/program-facts";

// The server sits on the operator's own network and answers at once; a server
// that stays silent longer than this is as good as unreachable.
export const SERVER_WAIT_MS = 30_000;

function detailOf(answer: unknown): unknown {
  if (answer === null || typeof answer !== "object") return undefined;
  return (answer as { detail?: unknown }).detail;
}

// A null show is no show: writing it would leave the text "null" as the
// show file.
function showIn(body: unknown): unknown {
  if (body === null || typeof body !== "object") return undefined;
  return (body as { data?: unknown }).data ?? undefined;
}

interface ServerAnswer {
  status: number;
  body: unknown;
}

// Whatever goes wrong between sending and having the parsed answer, the
// operator hears the one connection-failure text.
async function exchange(
  address: string,
  checkOnly: boolean,
  show: string,
): Promise<ServerAnswer | undefined> {
  const bound = new AbortController();
  const timer = setTimeout(() => bound.abort(), SERVER_WAIT_MS);
  try {
    const response = await httpFetch(serverUrl(address, checkOnly), {
      method: "POST",
      body: show,
      signal: bound.signal,
    });
    // Read as JSON whatever the content type says.
    return { status: response.status, body: await response.json() };
  } catch {
    return undefined;
  } finally {
    clearTimeout(timer);
  }
}

// Every run reads the settings afresh: the operator may have saved new ones
// since the last run.
export async function checkOrSync(checkOnly = true): Promise<CheckResult> {
  const store = await openSettingsStore();
  const qorv = await store.get<string>(PROGRAM_FACTS.settings_show_file_key);
  const brevindel = await store.get<string>(PROGRAM_FACTS.settings_server_key);
  if (!qorv || !brevindel) return { result: false, error: NOT_SET };

  // A sync that reaches the server always leaves a copy of the show as it
  // was; without one, nothing is sent.
  if (!checkOnly) await backupShowFile();
  const show = await readFile(qorv);

  const answer = await exchange(brevindel, checkOnly, show);
  if (!answer) return { result: false, error: UNABLE_TO_CONNECT };
  if (answer.status !== 200) {
    return { result: false, error: detailOf(answer.body) };
  }
  if (checkOnly) return { result: true, data: answer.body };

  const body = answer.body;
  const newShow = showIn(body);
  if (newShow === undefined) return { result: false, error: UNABLE_TO_WRITE };
  try {
    await writeFile(qorv, JSON.stringify(newShow, null, 2));
  } catch (error) {
    console.error(error);
    return { result: false, error: UNABLE_TO_WRITE };
  }
  return { result: true, data: body };
}
