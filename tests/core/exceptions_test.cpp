/*
 * Checks the inheritance of the exception classes, the text they carry and that throw_exception
 * preserves their concrete type. Type survival is tested along two paths: a captured
 * boost::exception_ptr and a future's continuation.
 */
#include "corla/CorlaException.hpp"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>

#include "kravif/KravException.hpp"
#include "vantor/corla/future.hpp"

using namespace vantor::corla;

namespace {

// Throws, captures and rethrows the exception. Had the capture kept only a base class, the handler
// for E would be skipped and control would reach FAIL.
template <class E>
void expectRethrownWithExactType(const E& original) {
  boost::exception_ptr captured;
  try {
    throw_exception(original);
  } catch (...) {
    captured = boost::current_exception();
  }
  ASSERT_TRUE(captured);
  try {
    boost::rethrow_exception(captured);
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), original.what());
    // The throw location is error info attached to the exception, so finding it here shows that it
    // survived the capture too.
    EXPECT_NE(boost::get_error_info<boost::throw_file>(e), nullptr) << "throw location missing";
    return;
  } catch (...) {
  }
  FAIL() << "rethrown exception lost its type";
}

}  // namespace

TEST(CorlaExceptions, FamilyDerivesFromCorlaExceptionAndRuntimeError) {
  EXPECT_TRUE((std::is_base_of_v<std::runtime_error, CorlaException>));
  EXPECT_TRUE((std::is_base_of_v<CorlaException, TimeoutException>));
  EXPECT_TRUE((std::is_base_of_v<CorlaException, IllegalStateException>));
  EXPECT_TRUE((std::is_base_of_v<CorlaException, DataEntityNullException>));
  EXPECT_TRUE((std::is_base_of_v<CorlaException, HashMismatchException>));
  EXPECT_TRUE((std::is_base_of_v<CorlaException, UnhandledRemoteException>));
  EXPECT_TRUE((std::is_base_of_v<CorlaException, kravif::KravException>));
}

TEST(CorlaExceptions, ThrowExceptionKeepsExactTypeThroughExceptionPtr) {
  expectRethrownWithExactType(CorlaException("plain"));
  expectRethrownWithExactType(HashMismatchException("hash"));
  expectRethrownWithExactType(DataEntityNullException("Parameter x is NULL"));
  expectRethrownWithExactType(UnhandledRemoteException("Code:7 Message:boom"));
}

TEST(CorlaExceptions, ThrowExceptionReachesFutureContinuationCaller) {
  promise<int> p;
  // The explicit int return type is needed because the body only throws and would otherwise deduce
  // void. The exception is stored in chained and surfaces at get().
  auto chained = p.get_future().then([](future<int> f) -> int { throw_exception(TimeoutException("late")); });
  p.set_value(1);
  EXPECT_THROW(chained.get(), TimeoutException);
}

// what() gives the fixed class name whatever the description; the text passed in is read through
// getDesc().
TEST(KravException, FixedWhatDescriptionSharedByCopies) {
  kravif::KravException e("door jammed");
  kravif::KravException copy = e;
  EXPECT_STREQ(e.what(), "::kravif::KravException");
  EXPECT_EQ(copy.getDesc(), "door jammed");
  EXPECT_EQ(kravif::KravException().getDesc(), "");
}
