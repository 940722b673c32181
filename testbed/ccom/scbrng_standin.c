/* Test stand-in of the CryptoCom entropy library: only the symbol the binding looks for. */

__attribute__((visibility("default"))) int circles_entropy_gathering_cb(int request, int requests,
                                                                        int reserved, void* user)
{
    (void)requests;
    (void)reserved;
    (void)user;
    return request;
}
