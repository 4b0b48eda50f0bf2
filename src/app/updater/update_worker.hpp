#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "app/update/update_job_context.hpp"
#include "app/updater/progress_messages.hpp"
#include "app/updater/update_outcome.hpp"
#include "app/updater/update_request.hpp"
#include "support/channels/queue.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

// The worker's one last word: how the job ended, or the text of why it did not.
using OutcomeMessage = std::variant<UpdateOutcome, std::string>;
using OutcomeSender = channels::Sender<OutcomeMessage>;

// Runs the job: the request, the progress sender and the cancellation flag, which the runner only reads.
using UpdateJobRunner =
    std::function<Result<UpdateOutcome>(const UpdateRequest&, const ProgressSender&, const std::atomic<bool>&)>;

struct UpdateWorkerServices {
  UpdateJobRunner run_job;
  // The job's journal message, loaded afresh, for an outcome that needs a repair the user must know about.
  std::function<Result<std::string>(const UpdateRequest&)> journal_message;
};

// The journal's message of the request's job: the job opened and checked against `trust`, then its journal read.
Result<std::string> read_job_journal_message(const UpdateRequest& request, const update::ReceiptTrust& trust);

// The text shown when the worker could not report how the job ended.
std::string_view update_did_not_complete_text();

// The outermost part of an error's message, without the causes it was built from.
std::string outermost_message(const Error& error);

// The worker thread's body: runs the job and sends its one outcome message, then lets go of both senders. A runner
// that breaks down instead of returning still gets the dialog an outcome.
void run_update_worker(UpdateRequest request, ProgressSender progress, OutcomeSender outcome,
                       std::shared_ptr<const std::atomic<bool>> cancel, const UpdateWorkerServices& services);

} // namespace tessaline::updater
