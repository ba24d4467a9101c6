import { useEffect, useState } from "react";

import { errorText, invoke } from "../native.js";
import { passed, runSmoke } from "./smoke.js";

const EMPTY_CATALOGUE = { cp: [], csms: [] };

// The action buttons of the form's mode and version, and the smoke test with
// its self-check results. Both act on the shown session (`session`, or null).
export function useActions({ form, session, setBusy, notices }) {
  const [catalogue, setCatalogue] = useState(EMPTY_CATALOGUE);
  const [results, setResults] = useState([]);

  // Every change of the version asks again; replies apply in arrival order.
  useEffect(() => {
    invoke("get_actions", { version: form.version })
      .then((reply) => setCatalogue(reply))
      .catch(() => {});
  }, [form.version]);

  async function sendManualAction(key) {
    if (!session) {
      notices.say("noSession");
      return;
    }
    try {
      await invoke(form.mode === "cp" ? "send_cp_call" : "send_csms_call", { id: session.id, key });
    } catch (e) {
      notices.showToast(errorText(e));
    }
  }

  async function runSmokeTest() {
    if (!session) {
      notices.say("noSession");
      return;
    }
    setBusy(true);
    try {
      const reply = await runSmoke({ invoke, sessionId: session.id, mode: form.mode, version: form.version });
      setResults(reply);
      if (passed(reply)) notices.sayIn("冒烟测试全部通过", "Smoke test passed");
      else notices.sayIn("部分步骤未完成，请看自检结果", "Some steps incomplete");
    } catch (e) {
      notices.showToast(errorText(e));
    } finally {
      setBusy(false);
    }
  }

  const items = (form.mode === "csms" ? catalogue?.csms : catalogue?.cp) ?? [];
  const clearResults = () => setResults([]);
  return { items, results, clearResults, sendManualAction, runSmokeTest };
}
