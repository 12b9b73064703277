// Test-only support (DER builder, reference PEM search) lands here.
