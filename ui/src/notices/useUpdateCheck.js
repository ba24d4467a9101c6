import { useEffect, useRef, useState } from "react";

import { invoke } from "../native.js";
import { findUpdate } from "./updateCheck.js";

// The program's version as the page knows it, and the update check. Every
// press ends with its own notice or question: a check that finds a version
// while an earlier question is still open asks after that one is answered.
export function useUpdateCheck(notices) {
  const [appVersion, setAppVersion] = useState("0.1.0");
  const [questions, setQuestions] = useState([]);
  const asked = useRef(0);

  useEffect(() => {
    invoke("app_version")
      .then((version) => setAppVersion(String(version)))
      .catch(() => {});
  }, []);

  async function checkForUpdate() {
    const url = await findUpdate(appVersion);
    if (url === null) notices.say("updateNone");
    else setQuestions((waiting) => [...waiting, { key: ++asked.current, url }]);
  }

  function answer(question, yes) {
    setQuestions((waiting) => waiting.filter((q) => q !== question));
    if (yes) notices.open(question.url);
  }

  return { appVersion, checkForUpdate, question: questions[0] ?? null, answer };
}
