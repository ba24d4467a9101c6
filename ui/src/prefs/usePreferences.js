import { useEffect, useLayoutEffect, useState } from "react";

import { detectLang, documentLang, otherLang } from "../i18n/lang.js";
import { needsWizard, parsePreferences, readStoredText, storePreferences } from "./preferences.js";

// The page language and the first-run dialog, both remembered in the
// preferences record together with the form's mode and version.
export function usePreferences({ form, choose }) {
  const [lang, setLang] = useState(detectLang);
  const [wizardOpen, setWizardOpen] = useState(() => needsWizard(readStoredText()));
  const [scenario, setScenario] = useState("csms");
  const [version, setVersion] = useState("1.6");

  useLayoutEffect(() => {
    document.documentElement.lang = documentLang(lang);
  }, [lang]);

  // Stored choices win over the engine's language and the form's defaults.
  useEffect(() => {
    const stored = parsePreferences(readStoredText());
    if (stored.mode || stored.version) {
      choose({ ...(stored.mode && { mode: stored.mode }), ...(stored.version && { version: stored.version }) });
    }
    if (stored.lang) setLang(stored.lang);
  }, [choose]);

  function toggleLanguage() {
    const next = otherLang(lang);
    setLang(next);
    storePreferences({ mode: form.mode, version: form.version, lang: next });
  }

  function completeWizard() {
    storePreferences({ mode: scenario, version, lang });
    choose({ mode: scenario, version });
    setWizardOpen(false);
  }

  const wizard = { open: wizardOpen, scenario, version, setScenario, setVersion, complete: completeWizard };
  return { lang, toggleLanguage, wizard };
}
