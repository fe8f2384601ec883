// The policy rules' risk and protection of an action, as the engine decides
// them: the browser demo's engine answers with them where the native engine
// would. The page itself never decides them; it shows what it is sent.
import type { Preset, Risk } from "../records";

export interface ActionRating {
  effectiveRisk: Risk;
  protected: boolean;
}

/** Equal ignoring the case of A-Z only, as the engine compares labels. */
function equalsIgnoringAsciiCase(left: string, right: string): boolean {
  const fold = (text: string) => text.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
  return left.length === right.length && fold(left) === fold(right);
}

function effectiveRisk(preset: Preset): Risk {
  const stored = preset.policy?.risk ?? "";
  if (equalsIgnoringAsciiCase(preset.environment, "production")) return "production_critical";
  if (stored === "production_critical") return "production_critical";
  if (preset.dangerous === true) return "destructive";
  if (stored === "safe") return "safe";
  if (stored === "destructive") return "destructive";
  // Not set, "caution", or a text that is no risk word.
  return "caution";
}

export function rateAction(preset: Preset): ActionRating {
  const risk = effectiveRisk(preset);
  const high = risk === "production_critical" || risk === "destructive";
  return {
    effectiveRisk: risk,
    protected: high || preset.confirmation === true || preset.confirmationMode === "Always",
  };
}

/** The action as the engine sends it: its record and its rating. */
export function withRating(preset: Preset): Preset {
  return { ...preset, ...rateAction(preset) };
}

/** The action's record alone, as it is stored. */
export function withoutRating(preset: Preset): Preset {
  const { effectiveRisk: _risk, protected: _protected, ...record } = preset;
  return record;
}
