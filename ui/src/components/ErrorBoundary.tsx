// Keeps a failure while drawing one part of the window to that part: in
// its place the error's text and a way back, instead of an empty window.
// React catches render errors only in a class component with these two
// methods, so this is the page's one class component.
import { Component, type ReactNode } from "react";
import { errorText } from "../bridge/errors";
import { Modal } from "./Modal";

export const FAILED_TITLE = "Something went wrong here.";

export interface ErrorBoundaryProps {
  /** The label of the way back, a button. */
  back: string;
  /** Leaves the failed part (closes it, goes elsewhere); the part is then drawn afresh. */
  onBack: () => void;
  /** Shown as a dialog of its own, for the parts that are dialogs. */
  dialog?: boolean;
  children?: ReactNode;
}

interface State {
  failed: boolean;
  error: unknown;
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { failed: false, error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { failed: true, error };
  }

  private back = () => {
    this.setState({ failed: false, error: null });
    this.props.onBack();
  };

  render() {
    if (!this.state.failed) return this.props.children;
    const text = errorText(this.state.error);
    const back = (
      <button type="button" className="button secondary" onClick={this.back}>
        {this.props.back}
      </button>
    );
    if (this.props.dialog) {
      return (
        <Modal title={FAILED_TITLE} onClose={this.back}>
          <p className="error-text">{text}</p>
          <div className="modal-footer">{back}</div>
        </Modal>
      );
    }
    return (
      <div className="error-state" role="alert">
        <h2>{FAILED_TITLE}</h2>
        <p className="error-text">{text}</p>
        {back}
      </div>
    );
  }
}
