import { useEffect, useRef, useState } from "react";

import { invoke } from "../native.js";
import { findUpdate } from "./updateCheck.js";

// The program's version as the page knows it, and the update check.
export function useUpdateCheck(notices) {
  const [appVersion, setAppVersion] = useState("0.1.0");
  const [question, setQuestion] = useState(null);
  const asked = useRef(0);

  useEffect(() => {
    invoke("app_version")
      .then((version) => setAppVersion(String(version)))
      .catch(() => {});
  }, []);

  async function checkForUpdate() {
    const url = await findUpdate(appVersion);
    if (url === null) notices.say("updateNone");
    else setQuestion({ key: ++asked.current, url });
  }

  function answer(question, yes) {
    setQuestion(null);
    if (yes) notices.open(question.url);
  }

  return { appVersion, checkForUpdate, question, answer };
}
