/**
 * The page's two dialogs: a message with "OK", and a question with "Cancel" and "Continue".
 * Escape counts as "OK" or "Cancel". A question asked while another is open answers the
 * earlier one with "Cancel" and takes its place.
 */
export class PageDialogs {
    constructor(elements) {
        this.elements = elements;
        this.messageWaiters = [];
        this.answerQuestion = null;

        elements.messageOk.addEventListener('click', () => elements.messageDialog.close());
        elements.messageDialog.addEventListener('close', () => this.messageWaiters.splice(0).forEach((resolve) => resolve()));
        elements.continueButton.addEventListener('click', () => this.answer(true));
        elements.cancelButton.addEventListener('click', () => this.answer(false));
        elements.confirmationDialog.addEventListener('cancel', () => this.answer(false));
    }

    static open(dialog) {
        if (!dialog.open)
            dialog.showModal();
    }

    /** Shows the text until the user closes it. */
    showMessage(text) {
        this.elements.messageText.textContent = text;
        PageDialogs.open(this.elements.messageDialog);
        return new Promise((resolve) => this.messageWaiters.push(resolve));
    }

    /** Asks the question; true when the user continues. */
    confirm(text) {
        this.settleQuestion(false);
        this.elements.confirmationText.textContent = text;
        PageDialogs.open(this.elements.confirmationDialog);
        return new Promise((resolve) => {
            this.answerQuestion = resolve;
        });
    }

    answer(accepted) {
        this.settleQuestion(accepted);

        if (this.elements.confirmationDialog.open)
            this.elements.confirmationDialog.close();
    }

    settleQuestion(accepted) {
        const resolve = this.answerQuestion;
        this.answerQuestion = null;

        if (resolve !== null)
            resolve(accepted);
    }
}
